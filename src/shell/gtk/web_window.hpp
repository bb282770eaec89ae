#pragma once
// A GTK window holding one WebKit web view.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "shell/gtk/handles.hpp"
#include "shell/window.hpp"

namespace shell::detail {

class WebWindow final : public Window {
public:
    // `bridge_script` is injected into every document, frames included.
    static Result<std::unique_ptr<Window>> create(GtkApplication* app, WindowOptions options,
                                                  const std::string& bridge_script);
    ~WebWindow() override;

    const std::string& label() const override { return options_.label; }
    void show() override;
    void hide() override;
    bool visible() const override;
    bool focused() const override;
    bool maximized() const override;
    bool minimized() const override;
    void toggle_maximize() override;
    std::string title() const override;
    Size inner_size() const override;
    double scale_factor() const override;
    void navigate(std::string_view url) override;
    std::string url() const override;
    void evaluate(std::string_view script, std::function<void(Result<std::string>)> done) override;

    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }

private:
    explicit WebWindow(WindowOptions options) : options_(std::move(options)) {}
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

    WindowOptions options_;
    GObjectPtr<GtkWindow> window_;
    GObjectPtr<WebKitWebView> view_;
};

}  // namespace shell::detail
