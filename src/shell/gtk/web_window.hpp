#pragma once
// A GTK window holding one WebKit web view.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <set>
#include <string>

#include "shell/bridge/bridge.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/window.hpp"

namespace shell::detail {

class WebWindow final : public Window {
public:
    // `bridge` is injected into every document, frames included. The view loads
    // through `context` (where the application's URI schemes are registered) and keeps
    // its cookies, storage and cache in `session`.
    static Result<std::unique_ptr<Window>> create(GtkApplication* app, WebKitWebContext* context,
                                                  WebKitNetworkSession* session, WindowOptions options,
                                                  const BridgeScripts& bridge);
    ~WebWindow() override;

    const std::string& label() const override { return options_.label; }
    void show() override;
    void hide() override;
    bool visible() const override;
    bool focused() const override;
    bool maximized() const override;
    bool minimized() const override;
    void toggle_maximize() override;
    void unminimize() override;
    void minimize() override;
    void focus() override;
    void on_close_requested(std::function<CloseDecision()> handler) override;
    std::string title() const override;
    Size inner_size() const override;
    double scale_factor() const override;
    void navigate(std::string_view url) override;
    std::string url() const override;
    void evaluate(std::string_view script, std::function<void(Result<std::string>)> done) override;
    void evaluate_in_bridge_world(std::string_view script) override;

    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }

private:
    explicit WebWindow(WindowOptions options) : options_(std::move(options)) {}
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_close_request(GtkWindow*, gpointer);
    static void on_download_started(WebKitNetworkSession*, WebKitDownload*, gpointer);
    static gboolean on_decide_destination(WebKitDownload*, gchar*, gpointer);
    // The window showing `view`, or null when it is gone. Main thread.
    static WebWindow* of(WebKitWebView* view);
    bool allows_download(std::string_view url) const;
    void decide_response(WebKitPolicyDecision* decision);
    void choose_destination(WebKitDownload* download, const char* suggested);

    WindowOptions options_;
    GObjectPtr<GtkWindow> window_;
    GObjectPtr<WebKitWebView> view_;
    // The address of the top-level document on screen: the one that was last committed.
    // While a new load is under way the view's own address is already the new one, which
    // did not start anything yet.
    std::string committed_uri_;
    // Addresses of top-level answers this window turned into downloads, each judged then;
    // the engine reports the download as started afterwards. Main thread.
    std::multiset<std::string> expected_downloads_;
    bool choosing_download_ = false;  // a save dialog for a download is open
    std::function<CloseDecision()> close_handler_;
};

}  // namespace shell::detail
