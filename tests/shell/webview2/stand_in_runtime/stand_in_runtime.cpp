// A stand-in for the web-view runtime, for tests only, built from the shell's own interface
// declarations. Registered in a fresh Wine prefix where the shell looks for the runtime, it is
// loaded by the real executable as the real runtime would be, and plays the page from a
// scenario instead of rendering one:
//   BRENVALE_STAND_IN_SCENARIO  a JSON file: {"environment_result", "controller_result" (HRESULTs
//                               that creation completes with), "close_window_before" ("environment"
//                               or "controller": the completion before which the installer's window
//                               is closed, as by its user), "fail" (method names that return
//                               E_FAIL), "no_object" (names of the calls that hand out an object,
//                               the two creations included, that succeed without giving one),
//                               "timeout_ms", "steps"}; absent: no steps.
//   BRENVALE_STAND_IN_RECORD    the file that gets one JSON line per thing seen (record.cpp).
// Steps run in order once the first page has loaded, each on the window's thread:
//   {"send": <bridge message>, "source": <origin>, "wait": true}  posts the message in the page
//        channel's framing, {"id":N,"message":"<text>"}, and by default waits for reply N;
//   {"navigate": <address>}, {"new_window": <address>}, {"move": [dx, dy]} (moves the window).
// Every method the shell is not expected to call answers E_NOTIMPL and is recorded. While the
// process runs it can never be unloaded safely (its task window and threads), as a real runtime.
#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/win32/wide.h"
#include "shell/webview2/com.h"
#include "shell/webview2/com_ptr.h"

// Resolved from the separate record DLL when this module loads. record() passes it the finished
// JSON text and its byte length, with no newline, since the DLL adds one per call.
extern "C" __declspec(dllimport) void stand_in_append_record(const char* line, std::size_t size);

namespace brenvale::webview2 {
namespace {

using win32::narrow;
using win32::wide;

// Counts every Object<> alive: constructors add one and destructors take one off. DllCanUnloadNow
// reads it, so it is atomic and can be read without taking a lock.
std::atomic<long> live_objects{0};
// True from close_controller until the wind_down thread ends, about half a second later. It is set
// back to false at once if that thread cannot be created. DllCanUnloadNow and the detach record
// both read it.
std::atomic<bool> winding_down{false};
// Set on DLL_PROCESS_ATTACH. It serves as the task window class's instance and names this module's
// own path in the first record.
HMODULE this_module = nullptr;

// A null module gives the executable's path. The string is built from exactly the count of
// characters the call reports.
std::wstring module_path(HMODULE module) {
    wchar_t path[MAX_PATH * 4];
    const DWORD size = ::GetModuleFileNameW(module, path, MAX_PATH * 4);
    return std::wstring(path, size);
}

// Keeps the text after the last backslash or slash, so "C:\dir\setup.exe" gives "setup.exe". With
// neither separator, find_last_of returns npos, npos + 1 wraps to 0, and the whole path is kept.
std::string process_name() {
    const std::wstring full = module_path(nullptr);
    return narrow(full.substr(full.find_last_of(L"\\/") + 1));
}

// Every entry gets the process name and id, so lines that several processes append to one record
// file can be told apart. The entry is taken by value so callers can move theirs in.
void record(Json entry) {
    entry["process"] = process_name();
    entry["pid"] = ::GetCurrentProcessId();
    const std::string line = to_json_text(entry);
    stand_in_append_record(line.data(), line.size());
}

// A null pointer becomes the empty string, so optional arguments such as a missing reason or
// header block are recorded as "".
std::string text_of(LPCWSTR text) { return text != nullptr ? narrow(text) : std::string(); }

// Out-strings of these interfaces are freed by the caller with CoTaskMemFree, so they are
// allocated with CoTaskMemAlloc. The copy includes the terminating null, which is why size + 1
// units are allocated and copied. If allocation fails, nullptr is returned, and the getters that
// use this still answer S_OK.
LPWSTR task_string(const std::string& text) {
    const std::wstring units = wide(text);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((units.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::copy(units.c_str(), units.c_str() + units.size() + 1, copy);
    return copy;
}

// Skips called(), so neither the scenario's fail list nor a closed controller changes what these
// methods answer: they always record and return E_NOTIMPL.
HRESULT not_implemented(const char* method) {
    record(Json{{"unexpected", method}});
    return E_NOTIMPL;
}

// One of our objects, counted, so that the module knows when it may be unloaded.
template <class Interface>
class Object : public Unknown<Interface> {
public:
    // The count is kept in the shared base of every COM object here, so no class can be missed
    // when DllCanUnloadNow asks whether any object is alive.
    Object() { ++live_objects; }
    ~Object() override { --live_objects; }
};

// Declares an override with unnamed parameters. The recorded name joins literals at compile time,
// so NOT_IMPLEMENTED("ICoreWebView2", Reload) records "ICoreWebView2::Reload".
#define NOT_IMPLEMENTED(owner, method, ...) \
    HRESULT STDMETHODCALLTYPE method(__VA_ARGS__) override { return not_implemented(owner "::" #method); }

// The shell's calls go through here: recorded, failed when the scenario says so, refused after
// the controller was closed, as a real runtime refuses them.
HRESULT called(const char* method, Json details = Json::object());
// For a call that hands out an object: false, and recorded, where the scenario has it succeed
// without giving one.
bool gives_object(std::string_view method);

// The registered handlers of one event, in registration order.
template <class Handler>
class Handlers {
public:
    // Defined further down, after called() and runtime(), because it draws its token from the
    // runtime's shared counter.
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token);
    // Erases every entry with this token before asking called(), so the handler is dropped even
    // when the scenario fails the call. An unknown token removes nothing but is still recorded.
    HRESULT remove(const char* name, EventRegistrationToken token) {
        std::erase_if(entries_, [token](const auto& entry) { return entry.first == token; });
        return called(name);
    }
    // Handlers run synchronously, in registration order, on the calling thread. Their HRESULTs are
    // ignored, so one failing handler does not stop the next.
    template <class Args>
    void raise(ICoreWebView2* sender, Args* args) {
        for (const auto& [token, handler] : entries_) handler->Invoke(sender, args);
    }
    // Drops every registration and the handler references held with it; close_controller does this
    // for all four events.
    void clear() { entries_.clear(); }

private:
    // Each token is paired with a ComPtr, so a handler stays referenced for exactly as long as it
    // is registered.
    std::vector<std::pair<EventRegistrationToken, ComPtr<Handler>>> entries_;
};

class Runtime;
Runtime& runtime();


// Nothing is stored: each setter only records its value through called(), so the record file is
// the only trace of the shell's settings. get_Settings makes a fresh instance each time.
class Settings final : public Object<ICoreWebView2Settings> {
public:
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_IsScriptEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) override { return set("IsScriptEnabled", on); }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_IsWebMessageEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return set("IsWebMessageEnabled", on); }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_AreDefaultScriptDialogsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL on) override {
        return set("AreDefaultScriptDialogsEnabled", on);
    }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_IsStatusBarEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("IsStatusBarEnabled", on); }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_AreDevToolsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("AreDevToolsEnabled", on); }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_AreDefaultContextMenusEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
        return set("AreDefaultContextMenusEnabled", on);
    }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_AreHostObjectsAllowed, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override { return set("AreHostObjectsAllowed", on); }
    NOT_IMPLEMENTED("ICoreWebView2Settings", get_IsZoomControlEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set("IsZoomControlEnabled", on); }

private:
    // Builds, for example, "ICoreWebView2Settings::put_IsScriptEnabled". called() keeps the part
    // after the last colon, so the fail list names it "put_IsScriptEnabled".
    static HRESULT set(const char* name, BOOL on) {
        const std::string method = std::string("ICoreWebView2Settings::put_") + name;
        return called(method.c_str(), Json{{"value", on != FALSE}});
    }
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::string reason, std::string headers)
        : content_(ComPtr<IStream>::borrowed(content)), status_(status), reason_(std::move(reason)),
          headers_(std::move(headers)) {}

    // Read when the page would read it: after the handler has returned and let go of its own
    // references.
    Json describe() {
        // Reads from the stream's current position, without seeking, until Read fails or returns
        // zero bytes. Describing a response therefore consumes its content.
        std::string body;
        if (content_) {
            char buffer[4096];
            ULONG got = 0;
            while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
        }
        Json headers = Json::array();
        // Splits the header block on CRLF and each line at its first colon, taking the value from
        // two characters past the colon. "Content-Type: text/html\r\nX: y" gives
        // [["Content-Type","text/html"],["X","y"]]. A line with no colon gives [line, ""].
        for (std::size_t start = 0; start < headers_.size();) {
            std::size_t end = headers_.find("\r\n", start);
            if (end == std::string::npos) end = headers_.size();
            const std::string line = headers_.substr(start, end - start);
            const std::size_t colon = line.find(':');
            headers.push_back(Json::array({line.substr(0, colon),
                                           colon == std::string::npos ? "" : line.substr(colon + 2)}));
            // Skips the CRLF. When the last line has no CRLF, end equals size, so start passes
            // size and the loop ends; a trailing CRLF ends it the same way.
            start = end + 2;
        }
        return Json{{"status", status_}, {"reason", reason_}, {"headers", headers}, {"body", body}};
    }

private:
    ComPtr<IStream> content_;
    int status_;
    std::string reason_;
    std::string headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    // Made fresh by each get_Request, carrying only the address of the navigation that raised the
    // event.
    explicit Request(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_string(uri_);
        return S_OK;
    }

private:
    std::string uri_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::string uri) : uri_(std::move(uri)) {}
    // The new object goes straight to the caller, who by COM rules releases it; nothing here keeps
    // a reference.
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = new Request(uri_);
        return S_OK;
    }
    NOT_IMPLEMENTED("ICoreWebView2WebResourceRequestedEventArgs", get_Response, ICoreWebView2WebResourceResponse**)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // Only our own environment makes responses.
        response_ = ComPtr<Response>::borrowed(dynamic_cast<Response*>(response));
        return response_ ? S_OK : E_INVALIDARG;
    }
    // Read by navigate only after every WebResourceRequested handler has returned.
    [[nodiscard]] Response* response() const { return response_.get(); }

private:
    std::string uri_;
    ComPtr<Response> response_;
};

// Every navigation is reported as neither user-initiated nor redirected. navigate reads the Cancel
// flag only after all handlers have run, so the value put last wins.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_string(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
        *user_initiated = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = FALSE;
        return S_OK;
    }
    NOT_IMPLEMENTED("ICoreWebView2NavigationStartingEventArgs", get_RequestHeaders, void**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    BOOL cancel_ = FALSE;
};

// Nothing is ever opened. The runtime records only whether a handler marked the request handled
// and whether it supplied a window.
class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowRequestedArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_string(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override {
        // Only the fact that a window was given is kept; the object itself is not held.
        new_window_ = new_window != nullptr;
        return S_OK;
    }
    NOT_IMPLEMENTED("ICoreWebView2NewWindowRequestedEventArgs", get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    [[nodiscard]] Json outcome() const { return Json{{"handled", handled_ != FALSE}, {"new_window_given", new_window_}}; }

private:
    std::string uri_;
    BOOL handled_ = FALSE;
    bool new_window_ = false;
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = task_string(source_);
        return S_OK;
    }
    // The page posts a string, so its JSON form is that string quoted.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = task_string(to_json_text(Json(text_)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = task_string(text_);
        return S_OK;
    }

private:
    std::string source_;
    std::string text_;
};

// The methods the shell is expected to call are defined after Runtime because they forward to
// runtime(). The event handlers, filters, scripts and current source all live in Runtime, not in
// this object.
class WebView final : public Object<ICoreWebView2> {
public:
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    NOT_IMPLEMENTED("ICoreWebView2", NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    NOT_IMPLEMENTED("ICoreWebView2", add_ContentLoading, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_ContentLoading, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_SourceChanged, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_SourceChanged, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_HistoryChanged, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_HistoryChanged, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_NavigationCompleted, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_NavigationCompleted, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_FrameNavigationStarting, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_FrameNavigationStarting, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_FrameNavigationCompleted, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_FrameNavigationCompleted, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_ScriptDialogOpening, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_ScriptDialogOpening, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_PermissionRequested, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_PermissionRequested, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", add_ProcessFailed, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown* handler) override;
    NOT_IMPLEMENTED("ICoreWebView2", RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    NOT_IMPLEMENTED("ICoreWebView2", ExecuteScript, LPCWSTR, IUnknown*)
    NOT_IMPLEMENTED("ICoreWebView2", CapturePreview, int, IStream*, IUnknown*)
    NOT_IMPLEMENTED("ICoreWebView2", Reload)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    NOT_IMPLEMENTED("ICoreWebView2", PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    NOT_IMPLEMENTED("ICoreWebView2", CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    NOT_IMPLEMENTED("ICoreWebView2", get_BrowserProcessId, UINT32*)
    NOT_IMPLEMENTED("ICoreWebView2", get_CanGoBack, BOOL*)
    NOT_IMPLEMENTED("ICoreWebView2", get_CanGoForward, BOOL*)
    NOT_IMPLEMENTED("ICoreWebView2", GoBack)
    NOT_IMPLEMENTED("ICoreWebView2", GoForward)
    NOT_IMPLEMENTED("ICoreWebView2", GetDevToolsProtocolEventReceiver, LPCWSTR, void**)
    NOT_IMPLEMENTED("ICoreWebView2", Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    NOT_IMPLEMENTED("ICoreWebView2", add_DocumentTitleChanged, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_DocumentTitleChanged, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", get_DocumentTitle, LPWSTR*)
    NOT_IMPLEMENTED("ICoreWebView2", AddHostObjectToScript, LPCWSTR, VARIANT*)
    NOT_IMPLEMENTED("ICoreWebView2", RemoveHostObjectFromScript, LPCWSTR)
    NOT_IMPLEMENTED("ICoreWebView2", OpenDevToolsWindow)
    NOT_IMPLEMENTED("ICoreWebView2", add_ContainsFullScreenElementChanged, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2", remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2", get_ContainsFullScreenElement, BOOL*)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) override;
};

class Controller final : public Object<ICoreWebView2Controller2> {
public:
    // The controller owns its single web view. get_CoreWebView2 hands out this same object every
    // time, so the shell always sees one view.
    Controller() : web_view_(new WebView()) {}
    [[nodiscard]] WebView* web_view() const { return web_view_.get(); }

    NOT_IMPLEMENTED("ICoreWebView2Controller", get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        return called("ICoreWebView2Controller::put_IsVisible", Json{{"value", visible != FALSE}});
    }
    NOT_IMPLEMENTED("ICoreWebView2Controller", get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        return called("ICoreWebView2Controller::put_Bounds",
                      Json{{"value", Json::array({bounds.left, bounds.top, bounds.right, bounds.bottom})}});
    }
    NOT_IMPLEMENTED("ICoreWebView2Controller", get_ZoomFactor, double*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", put_ZoomFactor, double)
    NOT_IMPLEMENTED("ICoreWebView2Controller", add_ZoomFactorChanged, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", remove_ZoomFactorChanged, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2Controller", SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        return called("ICoreWebView2Controller::MoveFocus", Json{{"reason", reason}});
    }
    NOT_IMPLEMENTED("ICoreWebView2Controller", add_MoveFocusRequested, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", remove_MoveFocusRequested, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2Controller", add_GotFocus, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", remove_GotFocus, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2Controller", add_LostFocus, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", remove_LostFocus, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2Controller", add_AcceleratorKeyPressed, void*, EventRegistrationToken*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", remove_AcceleratorKeyPressed, EventRegistrationToken)
    NOT_IMPLEMENTED("ICoreWebView2Controller", get_ParentWindow, HWND*)
    NOT_IMPLEMENTED("ICoreWebView2Controller", put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        return called("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    }
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        // The out-pointer is cleared before the no_object check, so a scenario naming
        // "get_CoreWebView2" there yields S_OK with a null view.
        if (const HRESULT result = called("ICoreWebView2Controller::get_CoreWebView2"); FAILED(result)) return result;
        *web_view = nullptr;
        if (!gives_object("get_CoreWebView2")) return S_OK;
        web_view_->AddRef();
        *web_view = web_view_.get();
        return S_OK;
    }
    NOT_IMPLEMENTED("ICoreWebView2Controller2", get_DefaultBackgroundColor, Color*)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) override {
        return called("ICoreWebView2Controller2::put_DefaultBackgroundColor",
                      Json{{"value", Json::array({color.a, color.r, color.g, color.b})}});
    }

protected:
    // Only IID_CONTROLLER2 is accepted by this hook. Any other identifier asked of the controller
    // is recorded as unexpected and refused.
    bool answers(REFIID wanted) override {
        if (::IsEqualIID(wanted, IID_CONTROLLER2)) return true;
        record(Json{{"unexpected", "ICoreWebView2Controller::QueryInterface"}});
        return false;
    }

private:
    ComPtr<WebView> web_view_;
};

class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        // No no_object check here: unless failed or refused, a response is always made. A null
        // reason or header block becomes "".
        if (const HRESULT result = called("ICoreWebView2Environment::CreateWebResourceResponse"); FAILED(result)) {
            return result;
        }
        *response = new Response(content, status, text_of(reason), text_of(headers));
        return S_OK;
    }
};

// The one runtime of the process: its scenario, the window thread's task window, and what a
// page would be doing.
class Runtime {
public:
    // Must run before any later() call, since it creates the task window that later() posts to.
    // The calling thread becomes the window thread on which every task runs.
    void start(const Json& scenario);
    // Runs `task` later on the window's thread, from its message loop.
    void later(std::function<void()> task);
    // Whether the scenario's list `knob` ("fail", "no_object") names `method`.
    [[nodiscard]] bool listed(const char* knob, std::string_view method) const;
    // Set by the first Close and never cleared: from then on called() refuses calls, and navigate
    // and run_steps do nothing.
    [[nodiscard]] bool closed() const { return closed_; }
    // Checks both that a window was made and that the handle still names a live window.
    [[nodiscard]] bool has_task_window() const { return task_window_ != nullptr && ::IsWindow(task_window_); }

    void create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
    void close_controller();
    void navigate(const std::string& uri);
    void posted(const std::string& json);

    // One list per event the shell may subscribe to. They are cleared together when the controller
    // closes.
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
    // Filter patterns in the order added; filtered() matches navigations against them.
    std::vector<std::string> filters;
    // Scripts are only listed in each document record and are never run.
    std::vector<std::string> scripts;
    // The address of the last document loaded. get_Source returns it, and it is the default origin
    // of sent messages.
    std::string source;
    // One counter shared by all four handler lists, so tokens are unique across events; the first
    // one given is 1.
    EventRegistrationToken next_token = 1;

private:
    static LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_steps();
    void send(const Json& step);
    void request_new_window(const std::string& uri);
    void move_window(const Json& offset);
    [[nodiscard]] bool filtered(const std::string& uri) const;
    void time_out();

    Json scenario_ = Json::object();
    HWND task_window_ = nullptr;
    // The window passed to CreateCoreWebView2Controller. time_out closes it, and move_window moves
    // it.
    HWND parent_ = nullptr;
    DWORD window_thread_ = 0;
    // The runtime's own reference to the controller; close_controller releases it, though the
    // shell may still hold its own.
    ComPtr<Controller> controller_;
    bool closed_ = false;
    // Makes the steps start at the first document load only; later loads, including those caused
    // by steps, do not restart them.
    bool steps_started_ = false;
    // Index of the next step. It persists across run_steps calls, so a run that paused for a reply
    // resumes where it stopped.
    std::size_t next_step_ = 0;
    // Starts at 1 so that 0 can mean "no reply awaited" in awaited_reply_.
    std::int64_t next_message_id_ = 1;
    // Id of the reply the steps are paused for, or 0 when none is awaited.
    std::int64_t awaited_reply_ = 0;
};

Runtime& runtime() {
    static auto* only = new Runtime();  // never destroyed: a task may still name it at exit
    return *only;
}

// The fail list is matched against the part after the last colon, so "ICoreWebView2::Navigate" is
// listed as "Navigate". With no colon, rfind gives npos, npos + 1 is 0, and the whole name is
// used. The closed check comes first, so after Close a call is refused even if it is also listed
// to fail.
HRESULT called(const char* method, Json details) {
    details["call"] = method;
    const std::string_view name = std::string_view(method).substr(std::string_view(method).rfind(':') + 1);
    if (runtime().closed() && std::string_view(method) != "ICoreWebView2Controller::Close") {
        details["after_close"] = true;
        record(std::move(details));
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    if (runtime().listed("fail", name)) {
        details["failed"] = true;
        record(std::move(details));
        return E_FAIL;
    }
    record(std::move(details));
    return S_OK;
}

// Matched against bare names such as "get_Settings" or "CreateCoreWebView2Controller", given by
// each caller without an interface prefix.
bool gives_object(std::string_view method) {
    if (!runtime().listed("no_object", method)) return true;
    record(Json{{"no_object", std::string(method)}});
    return false;
}

template <class Handler>
HRESULT Handlers<Handler>::add(const char* name, Handler* handler, EventRegistrationToken* token) {
    // called() runs before the pointer checks, so a call with a null handler is still recorded. A
    // token is taken from the counter only when registration succeeds.
    if (const HRESULT result = called(name); FAILED(result)) return result;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    *token = runtime().next_token++;
    entries_.emplace_back(*token, ComPtr<Handler>::borrowed(handler));
    return S_OK;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (const HRESULT result = called("ICoreWebView2::get_Settings"); FAILED(result)) return result;
    *settings = gives_object("get_Settings") ? new Settings() : nullptr;
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    if (const HRESULT result = called("ICoreWebView2::get_Source"); FAILED(result)) return result;
    *uri = task_string(runtime().source);
    return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (const HRESULT result = called("ICoreWebView2::Navigate", Json{{"uri", text_of(uri)}}); FAILED(result)) {
        return result;
    }
    // Returns before anything happens. The navigation runs from the message loop, so
    // NavigationStarting never fires inside the shell's own Navigate call. The address is copied
    // into the task.
    runtime().later([address = text_of(uri)] { runtime().navigate(address); });
    return S_OK;
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
    return runtime().navigation_starting.add("ICoreWebView2::add_NavigationStarting", handler, token);
}

HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
    return runtime().navigation_starting.remove("ICoreWebView2::remove_NavigationStarting", token);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown* handler) {
    if (const HRESULT result = called("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"); FAILED(result)) {
        return result;
    }
    // A completion handler is recorded as unexpected, but the script is still kept, and the
    // handler is never called.
    if (handler != nullptr) record(Json{{"unexpected", "AddScriptToExecuteOnDocumentCreated with a handler"}});
    runtime().scripts.push_back(text_of(script));
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (const HRESULT result = called("ICoreWebView2::PostWebMessageAsJson"); FAILED(result)) return result;
    // Only reached when called() succeeds, so a failed or refused post never counts as a reply.
    runtime().posted(text_of(json));
    return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    return runtime().web_message_received.add("ICoreWebView2::add_WebMessageReceived", handler, token);
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    return runtime().web_message_received.remove("ICoreWebView2::remove_WebMessageReceived", token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    return runtime().new_window_requested.add("ICoreWebView2::add_NewWindowRequested", handler, token);
}

HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    return runtime().new_window_requested.remove("ICoreWebView2::remove_NewWindowRequested", token);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    return runtime().web_resource_requested.add("ICoreWebView2::add_WebResourceRequested", handler, token);
}

HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    return runtime().web_resource_requested.remove("ICoreWebView2::remove_WebResourceRequested", token);
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) {
    if (const HRESULT result = called("ICoreWebView2::AddWebResourceRequestedFilter",
                                      Json{{"uri", text_of(uri)}, {"context", resource_context}});
        FAILED(result)) {
        return result;
    }
    // Only the pattern is kept; the resource context is recorded but plays no part in matching.
    runtime().filters.push_back(text_of(uri));
    return S_OK;
}

HRESULT Controller::Close() {
    // Skips called(), so Close is never failed by the scenario nor refused when already closed. A
    // repeat is recorded by close_controller with "again" set to true.
    runtime().close_controller();
    return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // Records whether the parent is a live window at the moment of the call, before any completion
    // runs.
    if (const HRESULT result = called("ICoreWebView2Environment::CreateCoreWebView2Controller",
                                      Json{{"parent_is_window", ::IsWindow(parent) != FALSE}});
        FAILED(result)) {
        return result;
    }
    runtime().create_controller(parent, handler);
    return S_OK;
}

// A string is read with base 0, so decimal and 0x-prefixed hex both work. An integer is taken as
// it is. A missing key gives the default 0, which is S_OK; any other type also gives S_OK.
HRESULT result_in(const Json& scenario, const char* name) {
    const Json& value = scenario.value(name, Json(0));
    if (value.is_string()) return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 0));
    return value.is_number_integer() ? static_cast<HRESULT>(value.get<std::int64_t>()) : S_OK;
}

// The installer's window as its user sees it: the visible top-level window of this thread.
HWND shown_window() {
    // EnumThreadWindows walks this thread's top-level windows. The callback stops at the first
    // visible one by returning FALSE, so hidden windows are skipped. If there is none, the result
    // stays null.
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            if (!::IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Just before a creation completes; the scenario may have the user close the window first.
void before_completion(const Json& scenario, const char* completion, HRESULT result) {
    // SendMessageW returns only after the window has handled WM_CLOSE, so "gone" shows whether it
    // was destroyed. The completion is still delivered afterwards, which tests how the shell copes
    // with a completion that arrives after its window closed.
    if (scenario.value("close_window_before", "") == completion) {
        HWND window = shown_window();
        if (window != nullptr) ::SendMessageW(window, WM_CLOSE, 0, 0);
        record(Json{{"closed_window", window != nullptr}, {"gone", window != nullptr && ::IsWindow(window) == FALSE}});
    }
    record(Json{{"completion", completion}, {"result", result}});
}

// A real runtime asks its callers' objects for their interface; so does this one.
template <class Handler>
bool answers_for(Handler* handler, const GUID& iid, const char* name) {
    // If the handler does not answer its own interface, the completion is never invoked and only
    // recorded, so the shell waits until it gives up or the timeout closes its window.
    ComPtr<IUnknown> asked;
    if (SUCCEEDED(handler->QueryInterface(iid, reinterpret_cast<void**>(asked.out()))) && asked) return true;
    record(Json{{"handler_without_its_interface", name}});
    return false;
}

// A non-object scenario is replaced by an empty one, so every value() lookup below falls back to
// its default.
void Runtime::start(const Json& scenario) {
    scenario_ = scenario.is_object() ? scenario : Json::object();
    // Tasks posted by later() run only when this thread pumps messages.
    window_thread_ = ::GetCurrentThreadId();
    WNDCLASSW task_class{};
    task_class.lpfnWndProc = task_window_procedure;
    task_class.hInstance = this_module;
    task_class.lpszClassName = L"BrenvaleStandInRuntimeTasks";
    ::RegisterClassW(&task_class);
    // HWND_MESSAGE makes a message-only window: it is never shown and exists only to receive
    // posted tasks and the timer.
    task_window_ = ::CreateWindowExW(0, task_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     this_module, nullptr);
    ::SetTimer(task_window_, 1, scenario_.value("timeout_ms", 120'000), nullptr);
}

// WM_APP carries a heap std::function that later() allocated. The unique_ptr frees it once the
// task has run, even if the task throws.
LRESULT CALLBACK Runtime::task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    // Killing the timer at once makes the timeout fire a single time.
    if (message == WM_TIMER) {
        ::KillTimer(window, wparam);
        runtime().time_out();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void Runtime::later(std::function<void()> task) {
    // Ownership of the task passes to the posted message. If posting fails, for example because no
    // task window exists yet, it is freed here and never runs.
    auto* owned = new std::function<void()>(std::move(task));
    if (!::PostMessageW(task_window_, WM_APP, 0, reinterpret_cast<LPARAM>(owned))) delete owned;
}

bool Runtime::listed(const char* knob, std::string_view method) const {
    // A missing knob reads as an empty list, and non-string entries are skipped, so neither fails
    // a lookup.
    for (const Json& name : scenario_.value(knob, Json::array())) {
        if (name.is_string() && name.get<std::string>() == method) return true;
    }
    return false;
}

void Runtime::time_out() {
    // Records how far the steps got, and which reply they were waiting for, to help diagnose a
    // hang.
    record(Json{{"timeout", {{"next_step", next_step_}, {"awaited_reply", awaited_reply_}}}});
    // With no controller requested yet, parent_ is null, so a timeout is only recorded.
    if (parent_ != nullptr) ::PostMessageW(parent_, WM_CLOSE, 0, 0);
}

void Runtime::create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    parent_ = parent;
    // The handler is wrapped in a shared_ptr because std::function needs a copyable callable; the
    // shared_ptr is copyable whatever ComPtr is.
    auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::borrowed(handler);
    later([this, held = std::make_shared<decltype(held)>(std::move(held))] {
        // Runs from the message loop, so the shell's creation call has returned before its
        // completion arrives.
        if (!answers_for(held->get(), IID_CONTROLLER_COMPLETED, "controller completed")) return;
        const HRESULT result = result_in(scenario_, "controller_result");
        before_completion(scenario_, "controller", result);
        // On failure, or with no_object, the handler gets the scenario's result and a null
        // controller. A no_object case therefore reports success with no object.
        if (FAILED(result) || !gives_object("CreateCoreWebView2Controller")) {
            (*held)->Invoke(result, nullptr);
            return;
        }
        // The runtime keeps this reference; the shell takes its own inside Invoke if it wants the
        // controller.
        controller_ = ComPtr<Controller>(new Controller());
        (*held)->Invoke(S_OK, controller_.get());
    });
}

// Winds down for a while after the controller closed, as the runtime's own threads do; the
// module must stay loaded until it has ended.
DWORD WINAPI wind_down(void*) {
    for (int tick = 0; tick < 50; ++tick) ::Sleep(10);
    winding_down = false;
    return 0;
}

void Runtime::close_controller() {
    // Recorded on every call, even a repeated one, together with whether the parent window still
    // exists at that moment.
    record(Json{{"call", "ICoreWebView2Controller::Close"},
                {"parent_window_alive", parent_ != nullptr && ::IsWindow(parent_) != FALSE},
                {"again", closed_}});
    if (closed_) return;
    closed_ = true;
    // Releases the shell's handlers, so no event reaches the shell once Close has returned.
    navigation_starting.clear();
    web_message_received.clear();
    new_window_requested.clear();
    web_resource_requested.clear();
    controller_.reset();
    winding_down = true;
    if (HANDLE thread = ::CreateThread(nullptr, 0, wind_down, nullptr, 0, nullptr)) ::CloseHandle(thread);
    else winding_down = false;
}

// Text before the first '*' is a prefix; anything after the star is ignored. "abc*" matches
// "abcdef" but not "abd". Without a star the address must match exactly.
bool Runtime::filtered(const std::string& uri) const {
    for (const std::string& filter : filters) {
        const std::size_t star = filter.find('*');
        if (star == std::string::npos ? uri == filter : uri.starts_with(filter.substr(0, star))) return true;
    }
    return false;
}

void Runtime::navigate(const std::string& uri) {
    // A navigation queued before Close, or before any controller exists, is dropped silently.
    if (closed_ || !controller_) return;
    WebView* view = controller_->web_view();
    ComPtr<NavigationStartingArgs> starting(new NavigationStartingArgs(uri));
    navigation_starting.raise(view, starting.get());
    record(Json{{"navigation", uri}, {"cancelled", starting->cancelled()}});
    // closed_ is checked again because a NavigationStarting handler may have closed the
    // controller.
    if (starting->cancelled() || closed_) return;

    if (filtered(uri)) {
        ComPtr<ResourceRequestedArgs> requested(new ResourceRequestedArgs(uri));
        // The response is described only after every handler has returned; a null entry means no
        // handler supplied one.
        web_resource_requested.raise(view, requested.get());
        Response* response = requested->response();
        record(Json{{"response", response != nullptr ? response->describe() : Json()}, {"uri", uri}});
    } else {
        record(Json{{"response", Json()}, {"uri", uri}, {"not_filtered", true}});
    }
    // The document counts as loaded even without a response or a matching filter, so steps still
    // start.
    source = uri;
    record(Json{{"document", uri}, {"scripts", scripts}});
    if (!steps_started_) {
        steps_started_ = true;
        // Deferred to the message loop, so the steps start after this navigation, and whatever
        // shell call led to it, have returned.
        later([this] { run_steps(); });
    }
}

void Runtime::posted(const std::string& json) {
    // Records whether the shell posted from the window thread, where a real page's messages are
    // expected.
    Json entry{{"posted", json}, {"on_window_thread", ::GetCurrentThreadId() == window_thread_}};
    record(std::move(entry));
    const auto message = parse_json(json);
    // Resumes only on a JSON object whose "reply" equals the awaited id. While awaiting 3,
    // {"reply":3} resumes the steps; any other message is only recorded.
    if (awaited_reply_ != 0 && message && message->is_object() && message->value("reply", Json()) == awaited_reply_) {
        awaited_reply_ = 0;
        later([this] { run_steps(); });
    }
}

void Runtime::run_steps() {
    // The steps are re-read on each run; next_step_ carries the position between runs.
    const Json steps = scenario_.value("steps", Json::array());
    while (!closed_ && next_step_ < steps.size()) {
        const Json& step = steps[next_step_++];
        if (step.contains("send")) {
            send(step);
            // A send that waits returns here with awaited_reply_ set; posted() restarts the loop
            // when the matching reply arrives. With "wait": false the loop goes straight on.
            if (step.value("wait", true)) return;
        } else if (step.contains("navigate")) {
            // Runs synchronously inside the loop, not via later(), so the navigation's events
            // finish before the next step.
            navigate(step["navigate"].get<std::string>());
        } else if (step.contains("new_window")) {
            request_new_window(step["new_window"].get<std::string>());
        } else if (step.contains("move")) {
            move_window(step["move"]);
        } else {
            // An unrecognized step is recorded and skipped; the remaining steps still run.
            record(Json{{"unknown_step", step}});
        }
    }
    // Not reached while a reply is awaited, and not recorded when Close stops the steps early.
    if (next_step_ == steps.size()) record(Json{{"steps_done", true}});
}

void Runtime::send(const Json& step) {
    const Json& message = step["send"];
    // A string is sent as it is; anything else is serialized first. For example, {"a":1} becomes
    // the text {"a":1}, which is then escaped inside the framed message.
    const std::string text = message.is_string() ? message.get<std::string>() : to_json_text(message);
    const std::int64_t id = next_message_id_++;
    // As the page's channel frames it: JSON.stringify({ id, message }).
    const std::string framed = to_json_text(Json{{"id", id}, {"message", text}});
    // Set before the handlers run, so a reply the shell posts from within its handler is already
    // matched.
    if (step.value("wait", true)) awaited_reply_ = id;
    record(Json{{"sent", framed}});
    // The origin defaults to the current document's address unless the step gives its own
    // "source".
    ComPtr<WebMessageArgs> args(new WebMessageArgs(step.value("source", source), framed));
    web_message_received.raise(controller_->web_view(), args.get());
}

void Runtime::request_new_window(const std::string& uri) {
    ComPtr<NewWindowRequestedArgs> args(new NewWindowRequestedArgs(uri));
    new_window_requested.raise(controller_->web_view(), args.get());
    // The outcome is read after all handlers have run, so it reflects the last handler's choices.
    record(Json{{"new_window", uri}, {"outcome", args->outcome()}});
}

void Runtime::move_window(const Json& offset) {
    // The window's size is kept; only its position moves by the offset.
    RECT frame{};
    ::GetWindowRect(parent_, &frame);
    record(Json{{"moving", offset}});
    ::SetWindowPos(parent_, nullptr, frame.left + offset[0].get<int>(), frame.top + offset[1].get<int>(), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT moved{};
    ::GetWindowRect(parent_, &moved);
    // The movement actually made is recorded. With left at 100 and offset [20,-10], it is [20,-10]
    // if the move was honored, and differs if the window manager adjusted it.
    record(Json{{"moved", Json::array({moved.left - frame.left, moved.top - frame.top})}});
}

Json read_scenario() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetEnvironmentVariableW(L"BRENVALE_STAND_IN_SCENARIO", path, MAX_PATH * 4);
    // An unset or overlong variable means an empty scenario: no steps, all results S_OK, and the
    // default timeout.
    if (length == 0 || length >= MAX_PATH * 4) return Json::object();
    FILE* file = ::_wfopen(path, L"rb");
    if (file == nullptr) {
        record(Json{{"unreadable_scenario", narrow(path)}});
        return Json::object();
    }
    std::string text;
    char buffer[4096];
    // The whole file is read, in 4096-byte chunks, until fread returns 0.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    auto parsed = parse_json(text);
    // A parse failure is recorded, and the runtime goes on with an empty scenario instead of
    // stopping.
    if (!parsed) record(Json{{"unreadable_scenario", narrow(path)}});
    return parsed ? *parsed : Json::object();
}

}  // namespace
}  // namespace brenvale::webview2

using namespace brenvale::webview2;
using brenvale::Json;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The scenario is read before start, and record() does not depend on the runtime, so an
    // unreadable scenario is still recorded.
    const Json scenario = read_scenario();
    runtime().start(scenario);
    record(Json{{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
                {"check_running_instance", check_running_instance},
                {"runtime_type", runtime_type},
                {"user_data_folder", text_of(user_data_folder)},
                {"options", options != nullptr},
                {"module", narrow(module_path(this_module))}});
    // The runtime has already started by this point, so its task window and timer exist even when
    // the handler is missing.
    if (handler == nullptr) return E_POINTER;
    auto held = std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>>(
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::borrowed(handler));
    // The result is computed now, and the scenario is copied into the task, which runs from the
    // calling thread's message loop after this function has returned S_OK.
    runtime().later([held, scenario, result = result_in(scenario, "environment_result")] {
        if (!answers_for(held->get(), IID_ENVIRONMENT_COMPLETED, "environment completed")) return;
        before_completion(scenario, "environment", result);
        // With no_object, the handler is given the scenario's success code and a null environment.
        if (FAILED(result) || !gives_object("CreateWebViewEnvironmentWithOptionsInternal")) {
            (*held)->Invoke(result, nullptr);
            return;
        }
        // This is the only reference the runtime takes: once Invoke returns, only the shell's own
        // references keep the environment alive.
        ComPtr<Environment> environment(new Environment());
        (*held)->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// Not while the shell holds any of its objects, its threads run or its task window exists.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Each condition is read once, so the record and the answer agree. S_FALSE asks the caller to
    // keep the module loaded.
    const long objects = live_objects;
    const bool busy = winding_down;
    const bool window = runtime().has_task_window();
    record(Json{{"can_unload_now", {{"live_objects", objects}, {"winding_down", busy}, {"task_window", window}}}});
    return objects == 0 && !busy && !window ? S_OK : S_FALSE;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    // The module handle is saved at attach for the window class and the module path record.
    if (reason == DLL_PROCESS_ATTACH) this_module = module;
    // Unloaded by FreeLibrary (not by the process's end) while its threads still run: the
    // program would crash as soon as one of them resumes.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // A null reserved value means FreeLibrary rather than process exit; this state shows
        // whether threads or the task window were still around. The call returns TRUE either way.
        record(Json{{"unloaded",
                     {{"winding_down", winding_down.load()}, {"task_window", runtime().has_task_window()}}}});
    }
    return TRUE;
}
