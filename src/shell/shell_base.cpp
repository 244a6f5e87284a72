#include "shell/shell_base.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace brenvale {
namespace {

// The window's native handle, as the program sees it.
class NativeWindow final : public ShellWindow {
public:
    explicit NativeWindow(void* handle) : handle_(handle) {}
    Result<void*> native_handle() override { return handle_; }

private:
    void* handle_;
};

std::string rejection(std::string_view text) { return reply_envelope(false, to_json_text(Json(std::string(text)))); }

std::string accepted() { return reply_envelope(true, "null"); }

}  // namespace

std::size_t shell_worker_count(unsigned hardware_threads) {
    // At least two, so that a quick page call is never stuck behind a long install; at most
    // eight, since the installer's tasks are few and mostly wait on the disk or the network.
    return std::clamp(hardware_threads, 2u, 8u);
}

ShellBase::ShellBase(const AppContext& context, ShellParts parts)
    : context_(context), parts_(std::move(parts)), workers_(shell_worker_count(std::thread::hardware_concurrency())) {}

Result<void> ShellBase::emit(std::string_view event, std::string json_payload) {
    if (!is_valid_event_name(event)) return fail(Error::reason("invalid event name: " + std::string(event)));
    post_to_ui([this, event = std::string(event), payload = sanitize_utf8(json_payload)] { deliver(event, payload); });
    return {};
}

void ShellBase::spawn(std::function<void()> task) { workers_.spawn(std::move(task)); }

ShellWindow* ShellBase::window(std::string_view label) {
    return main_window_ && label == context_.window.label ? main_window_.get() : nullptr;
}

void ShellBase::attach_window(void* native_handle) { main_window_ = std::make_unique<NativeWindow>(native_handle); }

void ShellBase::detach_window() { main_window_.reset(); }

Result<void> ShellBase::run_setup() { return parts_.setup ? parts_.setup(*this) : Result<void>{}; }

void ShellBase::refuse_foreign_page(const PageReply& reply) {
    reply(rejection("only the installer's own page may call the installer"));
}

void ShellBase::route_message(std::string_view text, PageReply reply) {
    auto request = parse_bridge_message(text);
    if (!request) {
        reply(rejection(display_text(request.error())));
        return;
    }
    const std::string permission = required_permission(*request);
    if (!permission.empty() && !context_.permissions.permits(context_.window.label, permission)) {
        reply(rejection(permission + " not allowed"));
        return;
    }

    if (auto* command = std::get_if<InvokeRequest>(&*request)) {
        invoke(std::move(*command), std::move(reply));
        return;
    }
    if (auto* listen = std::get_if<ListenRequest>(&*request)) {
        listeners_.add(listen->event, listen->listener);
        reply(accepted());
        return;
    }
    if (auto* unlisten = std::get_if<UnlistenRequest>(&*request)) {
        listeners_.remove(unlisten->listener);
        reply(accepted());
        return;
    }
    const auto& operation = std::get<WindowRequest>(*request);
    const Result<void> done = window_operation(operation);
    reply(done ? accepted() : rejection(display_text(done.error())));
    // After the reply, so that the page's promise settles first.
    if (done && operation.operation == "close") post_to_ui([this] { close_window(); });
}

void ShellBase::invoke(InvokeRequest request, PageReply reply) {
    // The answer may come from a worker: it goes back through the UI thread's queue.
    Responder responder(request.command, [this, reply = std::move(reply)](bool ok, std::string json) {
        post_to_ui([reply, text = reply_envelope(ok, json)] { reply(text); });
    });
    Invocation invocation{request.command, std::move(request.arguments), std::move(responder)};
    if (parts_.invoke) parts_.invoke(*this, std::move(invocation));
    // An unknown command's invocation has been dropped, which rejects it.
}

// Runs one permitted window operation.
Result<void> ShellBase::window_operation(const WindowRequest& request) {
    if (request.operation == "minimize") {
        minimize_window();
        return {};
    }
    if (request.operation == "close") return {};  // closed once the reply is out
    if (request.operation == "start_dragging") return start_dragging();
    if (request.operation == "set_size") {
        const Json& args = request.arguments;
        if (!args.is_object() || !args.value("width", Json()).is_number_integer() ||
            !args.value("height", Json()).is_number_integer()) {
            return fail(Error::reason("set_size needs whole-number width and height"));
        }
        resize_view(args["width"].get<int>(), args["height"].get<int>());
        return {};
    }
    return fail(Error::reason("unknown window operation " + request.operation));
}

void ShellBase::deliver(const std::string& event, const std::string& payload) {
    for (std::int64_t listener : listeners_.of(event)) deliver_event(listener, payload);
}

}  // namespace brenvale
