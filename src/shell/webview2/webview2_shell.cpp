// The shell on Windows: the Win32 window holding a WebView2 web view that shows the embedded
// page from the app's own origin, with the script bridge over the web view's message channel.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "platform/os_error.h"
#include "platform/win32/dpi_awareness.h"
#include "platform/win32/wide.h"
#include "shell/bridge.h"
#include "shell/page_serving.h"
#include "shell/runner.h"
#include "shell/webview2/channel.h"
#include "shell/webview2/com.h"
#include "shell/webview2/com_ptr.h"
#include "shell/webview2/main_window.h"
#include "shell/webview2/runtime.h"
#include "shell/webview2/window_queue.h"
#include "shell/worker_pool.h"

namespace brenvale {
namespace {

using namespace webview2;
using win32::narrow;
using win32::wide;

using EnvironmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ENVIRONMENT_COMPLETED, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_CONTROLLER_COMPLETED, HRESULT, ICoreWebView2Controller*>;
using WebMessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler, IID_WEB_MESSAGE_RECEIVED_HANDLER,
                                    ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                      IID_WEB_RESOURCE_REQUESTED_HANDLER, ICoreWebView2*,
                                      ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler, IID_NAVIGATION_STARTING_HANDLER,
                                    ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler, IID_NEW_WINDOW_REQUESTED_HANDLER,
                                    ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;

std::string rejection(std::string_view text) { return reply_envelope(false, to_json_text(Json(std::string(text)))); }

Error com_error(HRESULT result) { return os_error(static_cast<int>(result)); }

void show_error_dialog(const std::string& text) {
    ::MessageBoxW(nullptr, wide(text).c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The web view's profile lives in the installer's own folder under LocalAppData.
std::optional<std::wstring> user_data_folder(const std::string& identifier) {
    PWSTR folder = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
        ::CoTaskMemFree(folder);
        return std::nullopt;
    }
    std::wstring path = take_string(folder) + L"\\" + wide(identifier) + L"\\EBWebView";
    return path;
}

class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    [[nodiscard]] HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

class NativeWindow final : public ShellWindow {
public:
    explicit NativeWindow(HWND window) : window_(window) {}
    Result<void*> native_handle() override { return static_cast<void*>(window_); }

private:
    HWND window_;
};

class WebView2Shell final : public AppHandle {
public:
    WebView2Shell(const AppContext& context, ShellParts parts)
        : context_(context), parts_(std::move(parts)), workers_(std::max(2u, std::thread::hardware_concurrency())) {}

    Result<void> run();

    Result<void> emit(std::string_view event, std::string json_payload) override {
        if (!is_valid_event_name(event)) return fail(Error::reason("invalid event name: " + std::string(event)));
        queue_->post([this, event = std::string(event), payload = sanitize_utf8(json_payload)] { deliver(event, payload); });
        return {};
    }

    void spawn(std::function<void()> task) override { workers_.spawn(std::move(task)); }

    ShellWindow* window(std::string_view label) override {
        return native_window_ && label == context_.window.label ? native_window_.get() : nullptr;
    }

private:
    Result<void> start_web_view(CreateEnvironmentFunction create_environment);
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    Result<void> configure_web_view();
    void stop_with(Error error);

    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    void handle_message(std::int64_t id, const std::string& text);
    std::string window_operation(const WindowRequest& request);
    void post_to_page(const std::string& json);
    void deliver(const std::string& event, const std::string& payload);

    const AppContext& context_;
    ShellParts parts_;
    std::shared_ptr<WindowQueue> queue_;
    WorkerPool workers_;
    EventListeners listeners_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<NativeWindow> native_window_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    std::optional<Error> failure_;
};

Result<void> WebView2Shell::run() {
    win32::make_process_dpi_aware();
    // Start-up makes no test of its own: this is where a missing runtime shows.
    auto runtime = load_runtime(registered_runtime_folders());
    if (!runtime) {
        show_error_dialog(display_text(runtime.error()));
        return fail(runtime.error());
    }
    ComApartment apartment;
    if (FAILED(apartment.result())) return fail(com_error(apartment.result()));

    auto queue = WindowQueue::create();
    if (!queue) return fail(queue.error());
    queue_ = std::move(*queue);

    auto window = MainWindow::create(context_.window, context_.icon,
                                     WindowEvents{
                                         .resized = [this](const RECT& client) {
                                             if (controller_) controller_->put_Bounds(client);
                                         },
                                         .focused = [this] {
                                             if (controller_) controller_->MoveFocus(0);  // programmatic
                                         },
                                     });
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    native_window_ = std::make_unique<NativeWindow>(window_->handle());

    Result<void> outcome = parts_.setup ? parts_.setup(*this) : Result<void>{};
    if (outcome) outcome = start_web_view(runtime->create_environment());
    if (outcome) {
        if (context_.window.visible) window_->show();
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (failure_) outcome = fail(*failure_);
    }

    queue_->close();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
    native_window_.reset();
    window_.reset();
    return outcome;
}

Result<void> WebView2Shell::start_web_view(CreateEnvironmentFunction create_environment) {
    const auto folder = user_data_folder(context_.identity.identifier);
    auto completed = EnvironmentCompleted::make(
        [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    const HRESULT result =
        create_environment(true, 0, folder ? folder->c_str() : nullptr, nullptr, completed.get());
    if (FAILED(result)) return fail(com_error(result));
    return {};
}

HRESULT WebView2Shell::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        stop_with(FAILED(result) ? com_error(result) : Error::reason("the web view environment was not created"));
        return S_OK;
    }
    environment_ = ComPtr<ICoreWebView2Environment>::borrowed(environment);
    auto completed = ControllerCompleted::make(
        [this](HRESULT result, ICoreWebView2Controller* controller) { return on_controller(result, controller); });
    if (const HRESULT created = environment->CreateCoreWebView2Controller(window_->handle(), completed.get());
        FAILED(created)) {
        stop_with(com_error(created));
    }
    return S_OK;
}

HRESULT WebView2Shell::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        stop_with(FAILED(result) ? com_error(result) : Error::reason("the web view was not created"));
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::borrowed(controller);
    if (auto configured = configure_web_view(); !configured) stop_with(configured.error());
    return S_OK;
}

Result<void> WebView2Shell::configure_web_view() {
    if (const HRESULT got = controller_->get_CoreWebView2(web_view_.out()); FAILED(got) || !web_view_) {
        return fail(com_error(FAILED(got) ? got : E_POINTER));
    }
    const WindowConfig& config = context_.window;
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(web_view_->get_Settings(settings.out())) && settings) {
        settings->put_IsScriptEnabled(config.javascript_enabled);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(config.zoom_hotkeys_enabled);
    }
    if (config.transparent) {
        ComPtr<ICoreWebView2Controller2> controller2;
        if (SUCCEEDED(controller_->QueryInterface(IID_CONTROLLER2, reinterpret_cast<void**>(controller2.out()))) &&
            controller2) {
            controller2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
        }
    }
    RECT client{};
    ::GetClientRect(window_->handle(), &client);
    controller_->put_Bounds(client);

    if (context_.global_bridge) {
        // One script, so that the channel stands before the bridge takes it.
        const std::string script = std::string(channel_script()) + "\n" + context_.bridge_script;
        web_view_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
    }
    EventRegistrationToken token{};
    const std::wstring own_addresses = wide(std::string(ORIGIN) + "/*");
    web_view_->AddWebResourceRequestedFilter(own_addresses.c_str(), WEB_RESOURCE_CONTEXT_ALL);
    web_view_->add_WebResourceRequested(
        WebResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_requested(args);
        }).get(),
        &token);
    web_view_->add_WebMessageReceived(
        WebMessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(args);
        }).get(),
        &token);
    web_view_->add_NavigationStarting(
        NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
        }).get(),
        &token);
    // The page opens no other window.
    web_view_->add_NewWindowRequested(
        NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
        }).get(),
        &token);

    const HRESULT navigated = web_view_->Navigate(wide(std::string(ORIGIN) + "/" + config.page).c_str());
    if (FAILED(navigated)) return fail(com_error(navigated));
    controller_->put_IsVisible(TRUE);
    if (config.focus) controller_->MoveFocus(0);
    return {};
}

void WebView2Shell::stop_with(Error error) {
    if (!failure_) failure_ = std::move(error);
    if (window_) window_->close();
}

HRESULT WebView2Shell::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return S_OK;
    const AssetResponse answer = asset_response(context_, narrow(take_string(uri)), system_nonce);

    ComPtr<IStream> body(::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                             static_cast<UINT>(answer.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT created = environment_->CreateWebResourceResponse(
        body.get(), answer.status, wide(answer.reason).c_str(), wide(answer.headers).c_str(), response.out());
    if (SUCCEEDED(created) && response) args->put_Response(response.get());
    return S_OK;
}

HRESULT WebView2Shell::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? narrow(take_string(uri)) : std::string();
    // The view shows the app's own page and nothing else.
    if (!is_own_address(address)) return args->put_Cancel(TRUE);
    // A new document has none of the old one's listeners.
    listeners_.clear();
    return S_OK;
}

HRESULT WebView2Shell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    const std::string origin = SUCCEEDED(args->get_Source(&source)) ? narrow(take_string(source)) : std::string();
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    auto message = parse_channel_message(narrow(take_string(text)));
    if (!message) return S_OK;  // nothing to answer without the message's number
    if (!is_own_address(origin)) {
        post_to_page(reply_message(message->id, rejection("only the installer's own page may call the installer")));
        return S_OK;
    }
    handle_message(message->id, message->message);
    return S_OK;
}

void WebView2Shell::handle_message(std::int64_t id, const std::string& text) {
    auto request = parse_bridge_message(text);
    if (!request) {
        post_to_page(reply_message(id, rejection(display_text(request.error()))));
        return;
    }
    const std::string permission = required_permission(*request);
    if (!permission.empty() && !context_.permissions.permits(context_.window.label, permission)) {
        post_to_page(reply_message(id, rejection(permission + " not allowed")));
        return;
    }

    if (auto* invoke = std::get_if<InvokeRequest>(&*request)) {
        // The answer may come from a worker: it goes back through the window's message loop.
        std::weak_ptr<WindowQueue> queue = queue_;
        Responder responder(invoke->command, [this, queue, id](bool ok, std::string json) {
            if (auto alive = queue.lock()) {
                alive->post([this, text = reply_message(id, reply_envelope(ok, json))] { post_to_page(text); });
            }
        });
        Invocation invocation{invoke->command, std::move(invoke->arguments), std::move(responder)};
        if (parts_.invoke) parts_.invoke(*this, std::move(invocation));
        return;  // an unknown command's invocation has been dropped, which rejects it
    }
    if (auto* listen = std::get_if<ListenRequest>(&*request)) {
        listeners_.add(listen->event, listen->listener);
        post_to_page(reply_message(id, reply_envelope(true, "null")));
        return;
    }
    if (auto* unlisten = std::get_if<UnlistenRequest>(&*request)) {
        listeners_.remove(unlisten->listener);
        post_to_page(reply_message(id, reply_envelope(true, "null")));
        return;
    }
    const auto& window = std::get<WindowRequest>(*request);
    const std::string failure = window_operation(window);
    post_to_page(reply_message(id, failure.empty() ? reply_envelope(true, "null") : rejection(failure)));
    // After the reply, so that the page's promise settles first.
    if (failure.empty() && window.operation == "close") queue_->post([this] { window_->close(); });
}

// Runs one permitted window operation; the failure's text, or nothing.
std::string WebView2Shell::window_operation(const WindowRequest& request) {
    if (request.operation == "minimize") {
        window_->minimize();
        return {};
    }
    if (request.operation == "close") return {};
    if (request.operation == "start_dragging") {
        window_->start_dragging();
        return {};
    }
    if (request.operation == "set_size") {
        const Json& args = request.arguments;
        if (!args.is_object() || !args.value("width", Json()).is_number_integer() ||
            !args.value("height", Json()).is_number_integer()) {
            return "set_size needs whole-number width and height";
        }
        window_->resize(args["width"].get<int>(), args["height"].get<int>());
        return {};
    }
    return "unknown window operation " + request.operation;
}

void WebView2Shell::post_to_page(const std::string& json) {
    if (web_view_) web_view_->PostWebMessageAsJson(wide(json).c_str());
}

void WebView2Shell::deliver(const std::string& event, const std::string& payload) {
    for (std::int64_t listener : listeners_.of(event)) post_to_page(event_message(listener, payload));
}

}  // namespace

Result<void> run_shell(const AppContext& context, ShellParts parts) {
    // The running application outlives the event loop: a long command still running on a
    // worker may call it until the process ends, so it is never destroyed.
    static auto* running = new std::vector<std::unique_ptr<WebView2Shell>>();
    running->push_back(std::make_unique<WebView2Shell>(context, std::move(parts)));
    return running->back()->run();
}

}  // namespace brenvale
