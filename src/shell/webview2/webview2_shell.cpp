// The shell on Windows: the Win32 window holding a WebView2 web view that shows the embedded
// page from the app's own origin, with the script bridge over the web view's message channel.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/win32/dpi_awareness.h"
#include "platform/win32/wide.h"
#include "shell/page_serving.h"
#include "shell/runner.h"
#include "shell/shell_base.h"
#include "shell/webview2/channel.h"
#include "shell/webview2/com.h"
#include "shell/webview2/com_ptr.h"
#include "shell/webview2/main_window.h"
#include "shell/webview2/runtime.h"
#include "shell/webview2/window_queue.h"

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

// The runtime's creation calls, as a failed start names them.
constexpr std::string_view CREATE_ENVIRONMENT = "CreateWebViewEnvironmentWithOptionsInternal";
// Failures of the controller's creation, both the call and its completion, carry this name as
// their prefix.
constexpr std::string_view CREATE_CONTROLLER = "CreateCoreWebView2Controller";

// The HRESULT keeps its value as an int, so the error carries the same failure code.
Error com_error(HRESULT result) { return os_error(static_cast<int>(result)); }

// A call that the page cannot do without (its web view, its bridge, its content, its guards,
// its settings): a failure ends the start, naming the call.
Result<void> required(std::string_view call, HRESULT result) {
    // The error becomes the call's name, a colon and the system's text for the code.
    if (FAILED(result)) return fail(com_error(result).with_prefix(std::string(call) + ": "));
    return {};
}

// The same for a call that hands out an object: one that gave none failed too.
Result<void> required(std::string_view call, HRESULT result, const void* object) {
    // S_OK with a null object becomes E_POINTER, so a missing object always reads as a failure; a
    // failed HRESULT is reported unchanged.
    return required(call, FAILED(result) || object != nullptr ? result : E_POINTER);
}

using Call = std::pair<std::string_view, HRESULT>;

// Each call has been made; the first that failed ends the start.
Result<void> all_required(std::span<const Call> calls) {
    // All calls were already made when the array was built, so this only decides which failure is
    // reported: the first in array order.
    for (const auto& [call, result] : calls) {
        if (auto made = required(call, result); !made) return made;
    }
    return {};
}

// No owner window, so the dialog can appear even when the main window was never made.
void show_error_dialog(const std::string& text) {
    ::MessageBoxW(nullptr, wide(text).c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The web view's profile lives in the installer's own folder under LocalAppData.
std::optional<std::wstring> user_data_folder(const std::string& identifier) {
    PWSTR folder = nullptr;
    // The buffer is freed on failure as well; CoTaskMemFree accepts null.
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
        ::CoTaskMemFree(folder);
        return std::nullopt;
    }
    // For the identifier "setup" this is "<LocalAppData>\setup\EBWebView"; without the known
    // folder, start_web_view passes null instead.
    std::wstring path = take_string(folder) + L"\\" + wide(identifier) + L"\\EBWebView";
    return path;
}

// A single-threaded COM apartment for this thread for one run; CoUninitialize balances only a
// successful initialisation, which includes S_FALSE.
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

// One run of the Windows shell. run builds the window; the environment and the controller then
// arrive through completions, configure_web_view wires the page, and the message loop runs until
// the window is destroyed. Errors from those later steps go to stop_with, which keeps the first in
// failure_ and closes the window, and run returns it.
class WebView2Shell final : public ShellBase {
public:
    WebView2Shell(const AppContext& context, ShellParts parts) : ShellBase(context, std::move(parts)) {}

    Result<void> run();

private:
    // The queue is made in run before anything of the page exists; tasks posted after run closes
    // it are dropped.
    void post_to_ui(std::function<void()> task) override { queue_->post(std::move(task)); }
    void deliver_event(std::int64_t listener, const std::string& payload) override {
        // An event reaches the page only while a web view exists; before configuration or after
        // closing, post_to_page sends nothing.
        post_to_page(event_message(listener, payload));
    }
    void minimize_window() override { window_->minimize(); }
    void close_window() override { window_->close(); }
    Result<void> start_dragging() override {
        window_->start_dragging();
        return {};
    }
    void resize_view(int width, int height) override { window_->resize(width, height); }

    Result<void> start_web_view(CreateEnvironmentFunction create_environment);
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    Result<void> configure_web_view();
    Result<void> apply_settings();
    Result<void> add_page_handlers();
    void close_web_view();
    void stop_with(Error error);

    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    PageReply reply_to(std::int64_t id);
    void post_to_page(const std::string& json);

    std::shared_ptr<WindowQueue> queue_;
    std::unique_ptr<MainWindow> window_;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    // The first error of an asynchronous start step; later ones are ignored.
    std::optional<Error> failure_;
};

Result<void> WebView2Shell::run() {
    // Done before any window exists, so that the windows made afterwards report their monitor's
    // real DPI.
    win32::make_process_dpi_aware();
    // Start-up makes no test of its own: this is where a missing runtime shows.
    auto runtime = load_runtime(registered_runtime_folders());
    if (!runtime) {
        show_error_dialog(display_text(runtime.error()));
        return fail(runtime.error());
    }
    // Declared after the runtime library, so the apartment is uninitialised before the library is
    // released; every COM object is dropped before this function returns.
    ComApartment apartment;
    if (FAILED(apartment.result())) return fail(com_error(apartment.result()));

    auto queue = WindowQueue::create();
    if (!queue) return fail(queue.error());
    queue_ = std::move(*queue);

    // Every handler checks controller_, since the window sends size, move and focus messages
    // before the web view exists and after it is closed.
    auto window = MainWindow::create(context_.window, context_.icon,
                                     WindowEvents{
                                         .resized = [this](const RECT& client) {
                                             if (controller_) controller_->put_Bounds(client);
                                         },
                                         .focused = [this] {
                                             if (controller_) controller_->MoveFocus(0);  // programmatic
                                         },
                                         // Popups and accessibility follow the window.
                                         .moved = [this] {
                                             if (controller_) controller_->NotifyParentWindowPositionChanged();
                                         },
                                         .closing = [this] { close_web_view(); },
                                     });
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    // The base learns of the window before run_setup, which needs it attached.
    attach_window(window_->handle());

    Result<void> outcome = run_setup();
    // start_web_view only asks for the environment; everything after that happens in completions
    // handled during the message loop.
    if (outcome) outcome = start_web_view(runtime->create_environment());
    if (outcome) {
        if (context_.window.visible) window_->show();
        MSG message;
        // GetMessageW returns 0 for WM_QUIT, posted on WM_DESTROY, and -1 on error; both end the
        // loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // A start failure found in a completion is returned only after the window it closed has
        // gone.
        if (failure_) outcome = fail(*failure_);
    }

    // Teardown order: the queue stops taking tasks, the web view closes before its parent, the
    // environment is dropped, the base lets go of the window, and only then is the HWND destroyed.
    queue_->close();
    close_web_view();  // where the window never closed
    environment_.reset();
    detach_window();
    window_.reset();
    return outcome;
}

Result<void> WebView2Shell::start_web_view(CreateEnvironmentFunction create_environment) {
    // Held in a local so that its c_str stays valid for the whole creation call.
    const auto folder = user_data_folder(context_.identity.identifier);
    auto completed = EnvironmentCompleted::make(
        [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    // Only the call's own HRESULT is checked here; the outcome of the creation arrives in
    // on_environment.
    return required(CREATE_ENVIRONMENT,
                    create_environment(true, 0, folder ? folder->c_str() : nullptr, nullptr, completed.get()));
}

// A completion may come after the user has closed the window: then nothing more is made for it,
// and the program ends as the close asked.
HRESULT WebView2Shell::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (!window_->exists()) return S_OK;
    if (auto created = required(CREATE_ENVIRONMENT, result, environment); !created) {
        stop_with(created.error());
        return S_OK;
    }
    // The completion only lends the environment, so the shell takes its own reference; resource
    // responses are created from it later.
    environment_ = ComPtr<ICoreWebView2Environment>::borrowed(environment);
    auto completed = ControllerCompleted::make(
        [this](HRESULT result, ICoreWebView2Controller* controller) { return on_controller(result, controller); });
    if (auto asked = required(CREATE_CONTROLLER,
                              environment->CreateCoreWebView2Controller(window_->handle(), completed.get()));
        !asked) {
        stop_with(asked.error());
    }
    return S_OK;
}

HRESULT WebView2Shell::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (!window_->exists()) {
        // A controller that arrives for a destroyed window is closed at once and never stored.
        if (controller != nullptr) controller->Close();
        return S_OK;
    }
    if (auto created = required(CREATE_CONTROLLER, result, controller); !created) {
        stop_with(created.error());
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::borrowed(controller);
    // controller_ is already set, so a failed configuration still ends through close_web_view,
    // which closes this controller.
    if (auto configured = configure_web_view(); !configured) stop_with(configured.error());
    return S_OK;
}

Result<void> WebView2Shell::configure_web_view() {
    // out() hands over web_view_'s slot, so web_view_ owns the reference returned.
    const HRESULT got_web_view = controller_->get_CoreWebView2(web_view_.out());
    if (auto got = required("get_CoreWebView2", got_web_view, web_view_.get()); !got) return got;
    if (auto applied = apply_settings(); !applied) return applied;
    const WindowConfig& config = context_.window;
    // Controller2 is optional: without it the view keeps its default background and the page still
    // runs.
    if (config.transparent) {
        ComPtr<ICoreWebView2Controller2> controller2;
        if (SUCCEEDED(controller_->QueryInterface(IID_CONTROLLER2, reinterpret_cast<void**>(controller2.out()))) &&
            controller2) {
            // Alpha 0 makes the view's default background clear, so where the page paints nothing
            // the window shows through.
            controller2->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
        }
    }
    RECT client{};
    ::GetClientRect(window_->handle(), &client);
    // The first bounds are set here; later ones come from the window's resized event.
    controller_->put_Bounds(client);

    // Scripts and handlers are added before Navigate, so the first document already has the
    // channel script, and its requests reach on_resource_requested.
    if (auto added = add_page_handlers(); !added) return added;

    // With the page "index.html" this is the origin followed by "/index.html".
    const std::wstring page = wide(std::string(ORIGIN) + "/" + config.page);
    if (auto navigated = required("Navigate", web_view_->Navigate(page.c_str())); !navigated) return navigated;
    controller_->put_IsVisible(TRUE);
    // 0 is the programmatic focus reason, as in the focused event.
    if (config.focus) controller_->MoveFocus(0);
    return {};
}

// The runtime's defaults would leave developer tools, context menus and host objects on.
Result<void> WebView2Shell::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    const HRESULT got_settings = web_view_->get_Settings(settings.out());
    if (auto got = required("get_Settings", got_settings, settings.get()); !got) return got;
    const WindowConfig& config = context_.window;
    // Each setter runs while the array is built; all_required then names the first one that
    // failed.
    const Call calls[] = {
        {"put_IsScriptEnabled", settings->put_IsScriptEnabled(config.javascript_enabled)},
        {"put_IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)},
        {"put_AreDevToolsEnabled", settings->put_AreDevToolsEnabled(FALSE)},
        {"put_AreDefaultContextMenusEnabled", settings->put_AreDefaultContextMenusEnabled(FALSE)},
        {"put_AreHostObjectsAllowed", settings->put_AreHostObjectsAllowed(FALSE)},
        {"put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE)},
        {"put_IsZoomControlEnabled", settings->put_IsZoomControlEnabled(config.zoom_hotkeys_enabled)},
    };
    return all_required(calls);
}

Result<void> WebView2Shell::add_page_handlers() {
    // Without the global bridge no script is added, but page messages are still handled by
    // on_web_message.
    if (context_.global_bridge) {
        // One script, so that the channel stands before the bridge takes it.
        const std::string script = std::string(channel_script()) + "\n" + context_.bridge_script;
        if (auto added = required("AddScriptToExecuteOnDocumentCreated",
                                  web_view_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr));
            !added) {
            return added;
        }
    }
    // One token takes every registration in turn; none of them is removed later.
    EventRegistrationToken token{};
    // The filter sends every request to the app's own origin, of any resource kind, to
    // on_resource_requested.
    const std::wstring own_addresses = wide(std::string(ORIGIN) + "/*");
    const Call calls[] = {
        {"AddWebResourceRequestedFilter",
         web_view_->AddWebResourceRequestedFilter(own_addresses.c_str(), WEB_RESOURCE_CONTEXT_ALL)},
        {"add_WebResourceRequested",
         web_view_->add_WebResourceRequested(
             WebResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                 return on_resource_requested(args);
             }).get(),
             &token)},
        {"add_WebMessageReceived",
         web_view_->add_WebMessageReceived(
             WebMessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                 return on_web_message(args);
             }).get(),
             &token)},
        {"add_NavigationStarting",
         web_view_->add_NavigationStarting(
             NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                 return on_navigation_starting(args);
             }).get(),
             &token)},
        // The page opens no other window.
        {"add_NewWindowRequested",
         web_view_->add_NewWindowRequested(
             NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                 return args->put_Handled(TRUE);
             }).get(),
             &token)},
    };
    return all_required(calls);
}

// Before the window goes: the controller belongs to it.
void WebView2Shell::close_web_view() {
    // The pointers are reset afterwards, so the second call, from run after the window has closed,
    // finds nothing to close.
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
}

void WebView2Shell::stop_with(Error error) {
    // Only the first error is kept; the close it asks for comes back as WM_CLOSE from the message
    // loop.
    if (!failure_) failure_ = std::move(error);
    if (window_) window_->close();
}

HRESULT WebView2Shell::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    // A request that cannot be read gets no response from this handler.
    if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return S_OK;
    const AssetResponse answer = asset_response(context_, narrow(take_string(uri)), system_nonce);

    // SHCreateMemStream copies the bytes, so the stream stays valid after answer is gone.
    ComPtr<IStream> body(::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                             static_cast<UINT>(answer.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT created = environment_->CreateWebResourceResponse(
        body.get(), answer.status, wide(answer.reason).c_str(), wide(answer.headers).c_str(), response.out());
    // If no response could be made, the event is left without one; the handler still reports
    // success.
    if (SUCCEEDED(created) && response) args->put_Response(response.get());
    return S_OK;
}

HRESULT WebView2Shell::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    // A failed read gives an empty address, which is_own_address refuses, so the navigation is
    // cancelled.
    const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? narrow(take_string(uri)) : std::string();
    // The view shows the app's own page and nothing else.
    if (!is_own_address(address)) return args->put_Cancel(TRUE);
    // A new document has none of the old one's listeners.
    forget_listeners();
    return S_OK;
}

HRESULT WebView2Shell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    // The sender's address is read first; one that cannot be read is empty and treated as foreign.
    const std::string origin = SUCCEEDED(args->get_Source(&source)) ? narrow(take_string(source)) : std::string();
    LPWSTR text = nullptr;
    // A message that is not a string fails this call and is dropped without a reply.
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    auto message = parse_channel_message(narrow(take_string(text)));
    if (!message) return S_OK;  // nothing to answer without the message's number
    // The origin is checked after parsing, so a foreign page still gets exactly one reply, to its
    // own number.
    if (!is_own_address(origin)) {
        refuse_foreign_page(reply_to(message->id));
        return S_OK;
    }
    route_message(message->message, reply_to(message->id));
    return S_OK;
}

ShellBase::PageReply WebView2Shell::reply_to(std::int64_t id) {
    // When the reply is called after the web view has closed, post_to_page sends nothing.
    return [this, id](const std::string& reply) { post_to_page(reply_message(id, reply)); };
}

void WebView2Shell::post_to_page(const std::string& json) {
    // The text is already JSON from reply_message or event_message; the channel script in the page
    // reads it.
    if (web_view_) web_view_->PostWebMessageAsJson(wide(json).c_str());
}

}  // namespace

// Each call adds a shell to the list, and the list is never freed, so every shell that has run
// stays alive.
Result<void> run_shell(const AppContext& context, ShellParts parts) {
    // The running application outlives the event loop: a long command still running on a
    // worker may call it until the process ends, so it is never destroyed.
    static auto* running = new std::vector<std::unique_ptr<WebView2Shell>>();
    running->push_back(std::make_unique<WebView2Shell>(context, std::move(parts)));
    return running->back()->run();
}

}  // namespace brenvale
