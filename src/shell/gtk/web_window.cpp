#include "shell/gtk/web_window.hpp"

#include <gdk/x11/gdkx.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>

#include "shell/facilities/download.hpp"
#include "shell/gtk/save_chooser.hpp"

namespace shell::detail {
namespace {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

void new_window_request(const WindowOptions& options, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && options.on_new_window) options.on_new_window(uri);
}

// Pages get no device or data permission: nothing in this shell grants one.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Script dialogs are answered without showing anything: alert is swallowed, confirm and
// prompt are declined, and leaving a page is always allowed.
gboolean answer_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

// Keys of the data this shell hangs on engine objects.
constexpr const char* window_key = "shell-web-window";        // on a web view: its WebWindow
constexpr const char* session_key = "shell-downloads-handled";  // on a network session
constexpr const char* offered_key = "shell-download-offered";   // on a download: it may be offered

bool response_is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && is_attachment(disposition);
}

// Where the save dialog of a download opens: the person's download folder, or the home
// folder when none is set up.
std::filesystem::path download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
    return g_get_home_dir();
}

}  // namespace

Result<std::unique_ptr<Window>> WebWindow::create(GtkApplication* app, WebKitWebContext* context,
                                                  WebKitNetworkSession* session, WindowOptions options,
                                                  const BridgeScripts& scripts) {
    std::unique_ptr<WebWindow> self(new WebWindow(std::move(options)));
    const WindowOptions& o = self->options_;

    // Both are construction properties: a view cannot change its session afterwards.
    self->view_ = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session, nullptr)));
    if (!self->view_) return fail("cannot create a web view");
    WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
    webkit_settings_set_enable_developer_extras(settings, o.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    GdkRGBA background{o.background.red / 255.0f, o.background.green / 255.0f, o.background.blue / 255.0f,
                       o.background.alpha / 255.0f};
    webkit_web_view_set_background_color(self->view_, &background);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(self->view_);
    // The bridge's machinery goes into a script world of its own, which page code cannot
    // reach; the page's world gets the thin object that talks to it.
    const std::string world(bridge_world_name);
    UserScriptPtr machinery(webkit_user_script_new_for_world(
        scripts.world.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        world.c_str(), nullptr, nullptr));
    webkit_user_content_manager_add_script(content, machinery.get());
    UserScriptPtr bridge(webkit_user_script_new(scripts.page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, bridge.get());
    if (!o.init_script.empty()) {
        UserScriptPtr script(webkit_user_script_new(o.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
    g_signal_connect(self->view_, "create", G_CALLBACK(on_create), self.get());
    g_signal_connect(self->view_, "load-failed", G_CALLBACK(on_load_failed), self.get());
    g_signal_connect(self->view_, "permission-request", G_CALLBACK(deny_permission), nullptr);
    g_signal_connect(self->view_, "script-dialog", G_CALLBACK(answer_script_dialog), nullptr);
    g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
    g_object_set_data(G_OBJECT(self->view_.get()), window_key, self.get());
    // Downloads are reported by the network session, which every window may share; one
    // handler per session finds the window through the download's web view, and cancels
    // what no window claims.
    if (session && !g_object_get_data(G_OBJECT(session), session_key)) {
        g_object_set_data(G_OBJECT(session), session_key, GINT_TO_POINTER(1));
        g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
    }

    self->window_ = GObjectPtr<GtkWindow>::ref(GTK_WINDOW(gtk_window_new()));
    g_signal_connect(self->window_, "close-request", G_CALLBACK(on_close_request), self.get());
    gtk_window_set_application(self->window_, app);
    gtk_window_set_title(self->window_, o.title.c_str());
    gtk_window_set_default_size(self->window_, o.inner_size.width, o.inner_size.height);
    if (o.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(self->view_.get()), o.min_inner_size->width, o.min_inner_size->height);

    // The window's own background shows while the web view has not painted yet.
    std::string css_class = "shell-window-" + o.label;
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    char rgba[64];
    std::snprintf(rgba, sizeof rgba, "rgba(%d,%d,%d,%.3f)", o.background.red, o.background.green, o.background.blue,
                  o.background.alpha / 255.0);
    std::string rule = "window." + css_class + " { background-color: " + rgba + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), static_cast<gssize>(rule.size()));
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_add_css_class(GTK_WIDGET(self->window_.get()), css_class.c_str());

    gtk_window_set_child(self->window_, GTK_WIDGET(self->view_.get()));
    if (!o.url.empty()) webkit_web_view_load_uri(self->view_, o.url.c_str());
    if (o.visible) gtk_window_present(self->window_);
    return std::unique_ptr<Window>(std::move(self));
}

WebWindow::~WebWindow() {
    // The members then release the view, and the window after it.
    if (view_) {
        g_object_set_data(G_OBJECT(view_.get()), window_key, nullptr);
        g_signal_handlers_disconnect_by_data(view_, this);
    }
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
}

void WebWindow::show() { gtk_window_present(window_); }
void WebWindow::hide() { gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE); }
bool WebWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }
bool WebWindow::focused() const { return gtk_window_is_active(window_); }
bool WebWindow::maximized() const { return gtk_window_is_maximized(window_); }

bool WebWindow::minimized() const {
    // GTK keeps no minimised flag of its own; the desktop reports it on the surface,
    // which a window that was never shown does not have yet.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
    return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

void WebWindow::toggle_maximize() {
    if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
    else
        gtk_window_maximize(window_);
}

void WebWindow::unminimize() { gtk_window_unminimize(window_); }

void WebWindow::minimize() { gtk_window_minimize(window_); }

void WebWindow::focus() {
    // On X11 a window manager weighs a focus request by its time against the person's
    // last action in the window that has the focus now. A request without a time (the
    // notification area's activation carries none) loses to any such action, so it is
    // made with the server's present time: the person's click that led here came
    // before it.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
    if (surface && GDK_IS_X11_SURFACE(surface))
        gtk_window_present_with_time(window_, gdk_x11_get_server_time(surface));
    else
        gtk_window_present(window_);
}

void WebWindow::on_close_requested(std::function<CloseDecision()> handler) { close_handler_ = std::move(handler); }

gboolean WebWindow::on_close_request(GtkWindow*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // TRUE keeps the window: the toolkit neither hides nor destroys it.
    return self->close_handler_ && self->close_handler_() == CloseDecision::keep_open;
}

std::string WebWindow::title() const {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
}

Size WebWindow::inner_size() const {
    // The web view fills the window's content area. Until it has been laid out (a
    // window started hidden) the size asked for at creation is what it will get.
    int width = gtk_widget_get_width(GTK_WIDGET(view_.get())), height = gtk_widget_get_height(GTK_WIDGET(view_.get()));
    if (width > 0 && height > 0) return {width, height};
    gtk_window_get_default_size(window_, &width, &height);
    return {std::max(width, 0), std::max(height, 0)};
}

double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

void WebWindow::navigate(std::string_view url) { webkit_web_view_load_uri(view_, std::string(url).c_str()); }
std::string WebWindow::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

void WebWindow::evaluate(std::string_view script, std::function<void(Result<std::string>)> done) {
    using Done = std::function<void(Result<std::string>)>;
    auto* callback = done ? new Done(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        callback ? +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finish(static_cast<Done*>(data));
            GErrorPtr error;
            GObjectPtr<JSCValue> value(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (!value) return (*finish)(fail(error.message("script failed")));
            GCharPtr text(jsc_value_to_string(value));
            (*finish)(std::string(text ? text.get() : ""));
        } : nullptr,
        callback);
}

void WebWindow::evaluate_in_bridge_world(std::string_view script) {
    const std::string world(bridge_world_name);
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), world.c_str(), nullptr,
                                        nullptr, nullptr, nullptr);
}

namespace {

bool is_http(const char* uri) {
    return g_ascii_strncasecmp(uri, "http:", 5) == 0 || g_ascii_strncasecmp(uri, "https:", 6) == 0;
}

}  // namespace

// WebKitGTK asks the same navigation policy for the top-level document and for every
// frame, without saying which. An https load is therefore judged when its response
// arrives (the engine then says whether it is the top-level document) or when it fails
// without one — unless the user started it and it leaves the window, see below. Other
// schemes, plain http included, are judged before they start, in every frame alike.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        self->decide_response(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        new_window_request(self->options_, action);
        return TRUE;
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !self->options_.on_navigation) return FALSE;
    // Plain http is judged at once too: the engine never loads it in a frame of an https
    // page (mixed content), so such a load is a top-level one, and waiting for its response
    // would send the request, cookies included, before it is refused.
    bool judge_now = !is_http(uri) || g_ascii_strncasecmp(uri, "http:", 5) == 0;
    if (!judge_now && self->options_.leaves_window && self->options_.leaves_window(uri)) {
        // A click or a gesture is the user acting on the page they see. Letting such a
        // load start and refusing it at its response would stop the page's own requests
        // and send the outside host a request first, so it is judged at once; a link in
        // an embedded frame that leaves the window then opens outside too, as expected.
        auto kind = webkit_navigation_action_get_navigation_type(action);
        judge_now = webkit_navigation_action_is_user_gesture(action) || kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                    kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    }
    if (!judge_now || self->options_.on_navigation(uri) == NavigationDecision::allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A top-level http(s) load that failed before any response was never judged; judge it
// now. When the rule refuses it, the page the window showed stays, without an error page.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!uri || !is_http(uri) || !self->options_.on_navigation) return FALSE;
    if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    return self->options_.on_navigation(uri) == NavigationDecision::cancel;
}

// Every answer is decided here, none is left to the engine's default, which would save
// an attachment from any frame without asking. Only the top-level document's answers can
// become downloads, and only while the document on screen may offer them.
void WebWindow::decide_response(WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const bool top_level = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (top_level && uri && is_http(uri) && options_.on_navigation &&
        options_.on_navigation(uri) == NavigationDecision::cancel) {
        webkit_policy_decision_ignore(decision);
        return;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    if (!response_is_attachment(response)) {
        // What the engine itself would do with an answer that is not an attachment.
        if (webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
            (response && webkit_uri_response_get_status_code(response) == SOUP_STATUS_NO_CONTENT))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return;
    }
    // The top-level answer of a navigation the document on screen (or the person) started:
    // the address judged is that document's, as the answer's own may be anywhere the
    // document linked to. A frame's attachment is dropped, whoever its origin.
    if (top_level && uri && allows_download(committed_uri_)) {
        expected_downloads_.insert(uri);
        webkit_policy_decision_download(decision);
        return;
    }
    webkit_policy_decision_ignore(decision);
}

bool WebWindow::allows_download(std::string_view url) const {
    return !url.empty() && options_.allows_download && options_.allows_download(url);
}

WebWindow* WebWindow::of(WebKitWebView* view) {
    return view ? static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), window_key)) : nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<WebWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    self->committed_uri_ = uri ? uri : "";
    // A download the earlier document was allowed has started by now; one still expected
    // under an address must not pass for a download of the new document.
    self->expected_downloads_.clear();
}

// A download that reaches here was either made a download by decide_response (and judged
// there), or made by a page itself: a link with a download attribute or a blob it built,
// which the engine turns into a download without an answer to decide on. The engine does
// not say which frame made the latter; the download's origin does, since such a link only
// downloads from its own page's origin and a blob names the origin that made it. Both that
// origin and the top-level document must allow downloads.
void WebWindow::on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    WebWindow* self = of(webkit_download_get_web_view(download));
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!self || !uri) return webkit_download_cancel(download);
    bool offered = false;
    if (auto expected = self->expected_downloads_.find(uri); expected != self->expected_downloads_.end()) {
        self->expected_downloads_.erase(expected);
        offered = true;
    } else {
        offered = self->allows_download(self->committed_uri_) && self->allows_download(download_source(uri));
    }
    if (!offered) return webkit_download_cancel(download);
    g_object_set_data(G_OBJECT(download), offered_key, GINT_TO_POINTER(1));
}

// Nothing is saved until the person chose the place: the engine waits for the answer.
gboolean WebWindow::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    WebWindow* self = of(webkit_download_get_web_view(download));
    if (!self || !g_object_get_data(G_OBJECT(download), offered_key)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    self->choose_destination(download, suggested);
    return TRUE;
}

void WebWindow::choose_destination(WebKitDownload* download, const char* suggested) {
    // One dialog at a time: a page must not be able to stack them up.
    if (choosing_download_) return webkit_download_cancel(download);
    choosing_download_ = true;
    SaveDialogOptions options{.folder = download_folder(), .file_name = download_file_name(suggested ? suggested : "")};
    // The download stays ours until the person has chosen.
    show_save_chooser(window_, options, [held = GObjectPtr<WebKitDownload>::ref(download)](
                                            Result<std::optional<std::filesystem::path>> chosen) {
        if (WebWindow* self = of(webkit_download_get_web_view(held.get()))) self->choosing_download_ = false;
        if (!chosen || !*chosen) {
            webkit_download_cancel(held.get());
        } else {
            // The chooser asked before choosing an existing file; a file that appears
            // there only after the choice was not agreed to and is not replaced.
            GStatBuf info;
            const bool existed = g_lstat((*chosen)->c_str(), &info) == 0;
            webkit_download_set_allow_overwrite(held.get(), existed);
            webkit_download_set_destination(held.get(), (*chosen)->c_str());
        }
    });
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    new_window_request(static_cast<WebWindow*>(data)->options_, action);
    return nullptr;
}

}  // namespace shell::detail
