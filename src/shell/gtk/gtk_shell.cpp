// The shell on the host: one GTK window holding a WebKitGTK web view that shows the embedded
// page from the app's own scheme, with the script bridge as a script-message channel.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/gtk/main_thread_queue.h"
#include "shell/page_serving.h"
#include "shell/runner.h"
#include "shell/shell_base.h"

namespace brenvale {
namespace {

// The scheme is registered on the web context and served by serve; pages load from ORIGIN, and
// messages are accepted only while the view shows a URI under it.
constexpr const char* SCHEME = "brenvale-setup";
constexpr std::string_view ORIGIN = "brenvale-setup://localhost/";
// The script-message handler name; the signal detail "::brenvale" connected in create_web_view
// must match it.
constexpr const char* CHANNEL = "brenvale";

bool is_own_uri(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(ORIGIN); }

// Only the exact value "1" turns automation on; "true" or "yes" do not.
bool automation_requested() {
    const char* value = std::getenv("BRENVALE_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

// Holds one page message's reply until the answer is known; answered at most once.
// Made and answered on the main thread; one that ends elsewhere (only once the loop has ended
// and the process is going) is let go rather than touched off the main thread.
class PendingReply {
public:
    // Takes its own references on the reply and its context, so both survive after on_message
    // returns and the answer can come later.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (std::this_thread::get_id() != main_thread_) return;
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    // The answer reaches the page as a JavaScript string, which the page's bridge then parses.
    void send(const std::string& text) {
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    // Recorded at construction, which happens in on_message on the main thread.
    std::thread::id main_thread_ = std::this_thread::get_id();
};

// The GTK implementation of ShellBase's window hooks, plus the window, the view and the signal
// handlers that connect them to the shared shell logic.
class GtkShell final : public ShellBase {
public:
    GtkShell(const AppContext& context, ShellParts parts) : ShellBase(context, std::move(parts)) {}

    Result<void> run();

private:
    // Hands the task to the main-thread queue, which shutdown closes.
    void post_to_ui(std::function<void()> task) override { queue_->post(std::move(task)); }
    void deliver_event(std::int64_t listener, const std::string& payload) override;
    void minimize_window() override { gtk_window_iconify(GTK_WINDOW(window_)); }
    // window_ is null once the destroy handler has run, so closing after destruction does nothing.
    void close_window() override {
        if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
    }
    Result<void> start_dragging() override;
    // The window is sized by its view's size request, so resizing the view resizes the window.
    void resize_view(int width, int height) override { gtk_widget_set_size_request(GTK_WIDGET(view_), width, height); }

    Result<void> create_window();
    WebKitWebView* create_web_view();
    void shutdown();

    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

    std::shared_ptr<gtk::MainThreadQueue> queue_ = std::make_shared<gtk::MainThreadQueue>();
    bool automation_ = false;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // An owned copy of the last primary press; it is replaced on each new press and freed in
    // shutdown.
    GdkEvent* last_press_ = nullptr;  // the press that a drag starts from
};

// The automation flag must be known before create_window, because create_web_view reads it to
// allow automation and mark the view.
Result<void> GtkShell::run() {
    automation_ = automation_requested();
    if (!automation_) {
        // A normal run opens no port for remote inspection.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // The program and application names are set before gtk_init_check so that GTK picks them up.
    g_set_prgname(context_.identity.identifier.c_str());
    g_set_application_name(context_.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail(Error::reason("cannot open the display"));

    if (auto created = create_window(); !created) return created;
    attach_window(GTK_WINDOW(window_));
    // On a failed setup the window already exists, so it is torn down before the error is
    // returned.
    if (auto set_up = run_setup(); !set_up) {
        shutdown();
        return set_up;
    }
    // Blocks until the window's destroy handler calls gtk_main_quit.
    gtk_main();
    shutdown();
    return {};
}

// Each view gets its own web context, and the scheme handler receives this shell so serve can
// reach context_.
WebKitWebView* GtkShell::create_web_view() {
    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context, SCHEME, serve, this, nullptr);
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (context_.global_bridge) {
        // A null-terminated list of URL patterns; the bridge script is injected only into
        // top-level documents under the app's own origin.
        const char* own_pages[] = {"brenvale-setup://localhost/*", nullptr};
        WebKitUserScript* bridge = webkit_user_script_new(context_.bridge_script.c_str(),
                                                          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
        webkit_user_content_manager_add_script(content, bridge);
        webkit_user_script_unref(bridge);
    }
    g_signal_connect(content, "script-message-with-reply-received::brenvale", G_CALLBACK(on_message), this);
    // Passing a null world registers the handler in the page's default script world, where the
    // bridge script runs.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, context_.window.javascript_enabled);
    // Developer extras stay off, so the page cannot open the inspector.
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    // The view holds its own references to the settings, content manager and web context, so the
    // local ones are dropped here.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    return view;
}

Result<void> GtkShell::create_window() {
    const WindowConfig& config = context_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_accept_focus(window, config.focus);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (context_.icon) {
        // The bytes are not copied, and the pixbuf keeps its own reference to them. The rowstride
        // is ICON_SIDE * 4 = 128 bytes, one row of 32 RGBA pixels, matching IconPixels' top-down
        // layout.
        GBytes* pixels = g_bytes_new_static(context_.icon->data(), context_.icon->size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, ICON_SIDE, ICON_SIDE,
                                                    ICON_SIDE * 4);
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
        g_bytes_unref(pixels);
    }
    // Only a compositing screen shows the desktop through; on any other an RGBA window
    // renders the page's accelerated layers black, so it keeps the normal visual there.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (config.transparent && gdk_screen_is_composited(screen)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
            gtk_widget_set_visual(window_, visual);
        }
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    // Clears both widget pointers so that close_window and shutdown never touch destroyed widgets,
    // then ends the main loop. The unary plus turns each capture-less lambda into the plain
    // function pointer that G_CALLBACK needs.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         shell->window_ = nullptr;
                         shell->view_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);

    view_ = create_web_view();
    GtkWidget* view = GTK_WIDGET(view_);
    // Not resizable: the window takes exactly the web view's size.
    gtk_widget_set_size_request(view, config.width, config.height);
    if (config.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        // A clear view background lets the RGBA window, or whatever lies behind it, show through.
        webkit_web_view_set_background_color(view_, &clear);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // A new document has none of the old one's listeners.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->forget_listeners();
                     }),
                     this);
    // Only single presses of the primary button are kept, not double clicks; the event is copied
    // because GTK frees it after the handler. Returning FALSE lets the page still receive the
    // click.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* press, gpointer self) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(self);
                         if (press->type == GDK_BUTTON_PRESS && press->button == GDK_BUTTON_PRIMARY) {
                             if (shell->last_press_ != nullptr) gdk_event_free(shell->last_press_);
                             shell->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(press));
                         }
                         return FALSE;
                     }),
                     this);
    if (!config.zoom_hotkeys_enabled) {
        // Page zoom by Ctrl with the wheel or the zoom keys is off.
        g_signal_connect(view_, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* scroll, gpointer) -> gboolean {
                             // Returning TRUE for any Ctrl-scroll swallows it before the view can
                             // zoom; other scrolls pass through.
                             return (scroll->state & GDK_CONTROL_MASK) != 0;
                         }),
                         nullptr);
        // Connected on the window, so the handler runs before the key reaches the focused view,
        // and TRUE stops it there. Both the main-row and keypad plus, minus and zero are covered;
        // equals is covered because it shares a key with plus.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer) -> gboolean {
                             if ((key->state & GDK_CONTROL_MASK) == 0) return FALSE;
                             switch (key->keyval) {
                             case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_minus: case GDK_KEY_0:
                             case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
                                 return TRUE;
                             default:
                                 return FALSE;
                             }
                         }),
                         nullptr);
    }
    // Adding the view to the window gives the window ownership of the widget.
    gtk_container_add(GTK_CONTAINER(window_), view);

    webkit_web_view_load_uri(view_, (std::string(ORIGIN) + config.page).c_str());
    if (config.visible) {
        gtk_widget_show_all(window_);
        // The window is presented only when it is also meant to take focus; otherwise it is shown
        // without being raised.
        if (config.focus) gtk_window_present(window);
    }
    return {};
}

void GtkShell::serve(WebKitURISchemeRequest* request, gpointer self) {
    const AppContext& context = static_cast<GtkShell*>(self)->context_;
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as the empty path, which serve_asset then accepts or
    // refuses.
    auto served = serve_asset(context, path == nullptr ? "" : path, system_nonce);
    if (!served) {
        // Any serving failure reaches the page as not found, with the error's display text as the
        // message.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, display_text(served.error()).c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the body, so the served result can go away once this function returns.
    GBytes* body = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    // Every successful response is a 200 with the asset's MIME type; a Content-Security-Policy
    // header is added only when serving produced one.
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request now holds the response, so the local references to the response, stream and
    // bytes are released.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    // Response decisions keep WebKit's default handling; only navigations and new-window requests
    // are filtered.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    // The view shows the app's own page and nothing else: no other scheme, no new window.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // New windows are always refused, even for the app's own URIs; a navigation away from ORIGIN
    // is ignored. Returning TRUE marks the decision as made, while FALSE lets WebKit allow it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_own_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The reply is held in a shared pointer so that every copy of the PageReply keeps it alive
    // until it is answered.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    const PageReply send = [pending](const std::string& text) { pending->send(text); };
    // The check uses the view's current URI, so a message sent while any foreign page is loaded is
    // refused, as is a message that is not a string.
    if (!is_own_uri(webkit_web_view_get_uri(shell->view_)) || !jsc_value_is_string(value)) {
        refuse_foreign_page(send);
        return TRUE;
    }
    // jsc_value_to_string returns a newly allocated copy, which is freed once route_message has
    // it.
    char* text = jsc_value_to_string(value);
    shell->route_message(text, send);
    g_free(text);
    // Returning TRUE tells WebKit the reply is taken care of, whether it was answered now or will
    // be answered later.
    return TRUE;
}

Result<void> GtkShell::start_dragging() {
    // Dragging needs a real button press to start from; before the first primary press there is
    // none.
    if (last_press_ == nullptr) return fail(Error::reason("no pointer press to drag from"));
    const GdkEventButton& press = last_press_->button;
    // The move starts from the press's button, root coordinates and time, so the window manager
    // treats it as a continuation of that press.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    return {};
}

void GtkShell::deliver_event(std::int64_t listener, const std::string& payload) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The "x" type is a 64-bit integer and "s" a string; the finished dictionary becomes the
    // function's named parameters listener and payload.
    g_variant_dict_insert(&arguments, "listener", "x", static_cast<gint64>(listener));
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    // Arguments travel as values, so the payload is never part of a script's text.
    webkit_web_view_call_async_javascript_function(view_, "window.__BRENVALE_DELIVER__(listener, payload);", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context_.identity.product_name.c_str());
    // Gives the automation session the product's name to report to its client.
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session is given the one existing view instead of a new one, so automation drives the
    // window the user sees.
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                         return static_cast<GtkShell*>(self)->view_;
                     }),
                     shell);
}

void GtkShell::shutdown() {
    // The queue is closed first so that no posted task runs against a window that is being torn
    // down.
    queue_->close();
    detach_window();
    if (last_press_ != nullptr) gdk_event_free(last_press_);
    last_press_ = nullptr;
    // After the destroy handler has run, window_ is null, so the window is never destroyed twice.
    if (window_ != nullptr) gtk_widget_destroy(window_);
}

}  // namespace

Result<void> run_shell(const AppContext& context, ShellParts parts) {
    // The running application outlives the event loop: a long command still running on a
    // worker may call it until the process ends, so it is never destroyed.
    static auto* running = new std::vector<std::unique_ptr<GtkShell>>();
    // Each call adds another shell that stays alive; run returns only after the window is gone or
    // setup has failed.
    running->push_back(std::make_unique<GtkShell>(context, std::move(parts)));
    return running->back()->run();
}

}  // namespace brenvale
