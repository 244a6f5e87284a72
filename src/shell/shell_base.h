// The half of the running application that every backend shares: events, worker tasks, the
// window by label and the routing of the page's messages (permission check, listeners, window
// operations). A backend derives from it and supplies only its UI-thread queue, its window and
// its web view, through the hooks below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/runner.h"
#include "shell/shell.h"
#include "shell/worker_pool.h"

namespace brenvale {

// How many workers run spawned tasks, from the machine's thread count (0 when unknown).
[[nodiscard]] std::size_t shell_worker_count(unsigned hardware_threads);

class ShellBase : public AppHandle {
public:
    ShellBase(const ShellBase&) = delete;
    ShellBase& operator=(const ShellBase&) = delete;

    Result<void> emit(std::string_view event, std::string json_payload) final;
    void spawn(std::function<void()> task) final;
    ShellWindow* window(std::string_view label) final;

protected:
    ShellBase(const AppContext& context, ShellParts parts);

    // Sends one reply text (a reply envelope) back to the message it answers; UI thread only.
    using PageReply = std::function<void(const std::string& reply)>;

    // The window "main" exists (`native_handle` is what `ShellWindow::native_handle` gives),
    // or is about to go.
    void attach_window(void* native_handle);
    void detach_window();

    // Runs the setup hook, once the window is attached.
    [[nodiscard]] Result<void> run_setup();

    // One message of the app's own page, on the UI thread: checked against the page's
    // permissions, then run; every message gets exactly one reply.
    void route_message(std::string_view text, PageReply reply);

    // A message from anything but the app's own page gets this reply and nothing else.
    static void refuse_foreign_page(const PageReply& reply);

    // A new document has none of the old one's listeners.
    void forget_listeners() { listeners_.clear(); }

    const AppContext& context_;  // the caller's, which outlives the shell

private:
    // Runs `task` on the UI thread, in the order of the posts; callable from any thread, and
    // drops the task once the backend's queue is closed.
    virtual void post_to_ui(std::function<void()> task) = 0;
    // Hands one event's payload (JSON text) to one listener of the page; UI thread.
    virtual void deliver_event(std::int64_t listener, const std::string& payload) = 0;
    // The window operations; UI thread.
    virtual void minimize_window() = 0;
    virtual void close_window() = 0;
    [[nodiscard]] virtual Result<void> start_dragging() = 0;
    virtual void resize_view(int width, int height) = 0;

    void deliver(const std::string& event, const std::string& payload);
    void invoke(InvokeRequest request, PageReply reply);
    [[nodiscard]] Result<void> window_operation(const WindowRequest& request);

    ShellParts parts_;
    WorkerPool workers_;
    EventListeners listeners_;  // UI thread only
    std::unique_ptr<ShellWindow> main_window_;
};

}  // namespace brenvale
