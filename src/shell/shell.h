// What the program sees of the web-view shell: page calls with their responders, the running
// application (events, worker tasks, windows) and the two hooks that start-up registers.
// Each backend (WebKitGTK on the host, WebView2 on Windows) implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace brenvale {

// The arguments of a page call: a JSON value, or raw bytes.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using CallArguments = std::variant<Json, RawBytes>;

// Answers one page call exactly once: resolve and reject consume it, and one that is dropped
// unanswered rejects the call with "Command <name> not found", so no promise stays open.
class Responder {
public:
    // `reply(ok, json)` settles the page's promise; it may be called from any thread.
    using Reply = std::function<void(bool ok, std::string json)>;

    Responder(std::string command, Reply reply);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(std::string json) &&;
    void reject(std::string json) &&;

private:
    void settle(bool ok, std::string json);
    std::string command_;
    Reply reply_;
};

// The shell's record of one page call.
struct Invocation {
    std::string command;
    CallArguments arguments;
    Responder responder;
};

// A window of the shell.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // The native window handle (an HWND on Windows, the GtkWindow on the host).
    [[nodiscard]] virtual Result<void*> native_handle() = 0;
};

// The running application as commands, engines and the setup hook use it.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Hands a named event with a JSON payload to every listener; callable from any thread,
    // delivered on the main thread. Fails for a name that breaks `is_valid_event_name`.
    [[nodiscard]] virtual Result<void> emit(std::string_view event, std::string json_payload) = 0;

    // Runs a task on a worker thread of the shell's asynchronous run time, without waiting.
    virtual void spawn(std::function<void()> task) = 0;

    // The window with this label, or nothing; it stays valid while the event loop runs.
    [[nodiscard]] virtual ShellWindow* window(std::string_view label) = 0;
};

// Called on the main thread for each page call addressed to the program; true when the name
// was known. An unknown name's invocation is dropped, which rejects the call.
using InvokeHandler = std::function<bool(AppHandle& app, Invocation invocation)>;

// Called once on the main thread after the window "main" exists.
using SetupHook = std::function<Result<void>(AppHandle& app)>;

// Event names are letters, digits, "-", "/", ":" and "_".
[[nodiscard]] bool is_valid_event_name(std::string_view name);

}  // namespace brenvale
