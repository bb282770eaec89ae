// The GTK 4 application backend: display, registration with the desktop, event loop.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>

#include "shell/app_core.hpp"
#include "shell/gtk/bridge_scheme.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/gtk/local_scheme.hpp"
#include "shell/gtk/web_window.hpp"

namespace shell::detail {
namespace {

class GtkBackend final : public Backend {
public:
    Result<void> start(const std::shared_ptr<AppCore>& shared) override {
        AppCore& core = *shared;
        if (!gtk_init_check()) {
            const char* display = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            std::string reason = "cannot open a display (DISPLAY=";
            reason += display ? display : "";
            reason += ", WAYLAND_DISPLAY=";
            reason += wayland ? wayland : "";
            reason += ")";
            return fail(std::move(reason));
        }
        // Single-instance behaviour is a facility of its own; until it takes over the
        // registration, every start is its own instance.
        app_ = GObjectPtr<GtkApplication>(gtk_application_new(core.options.id.c_str(), G_APPLICATION_NON_UNIQUE));
        // The set-up routine has shown the windows by the time the loop runs, so the
        // first activation has nothing left to do.
        g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
        GErrorPtr error;
        if (!g_application_register(G_APPLICATION(app_.get()), nullptr, error.out()))
            return fail("cannot register the application: " + error.message(""));
        WebKitWebContext* context = webkit_web_context_get_default();
        register_local_scheme(context, core.options.pages, std::string(AppHandle::local_scheme()));
        register_bridge_scheme(context, shared);
        if (auto resources = resolve_resource_dir(core.options)) {
            auto icons = *resources / "icons";
            std::error_code ec;
            if (std::filesystem::is_directory(icons, ec))
                gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                               icons.c_str());
        }
        if (!core.options.icon_name.empty()) gtk_window_set_default_icon_name(core.options.icon_name.c_str());
        return {};
    }

    Result<std::unique_ptr<Window>> create_window(AppCore& core, WindowOptions options) override {
        return WebWindow::create(app_.get(), std::move(options),
                                 bridge_script(std::string(bridge_scheme) + "://localhost", core.bridge.seal()));
    }

    int run(AppCore& core) override {
        // The process arguments belong to the application, not to GApplication's own
        // parsing, which would refuse any it does not know.
        char* argv[] = {const_cast<char*>(core.options.args.empty() ? "app" : core.options.args[0].c_str()), nullptr};
        g_application_run(G_APPLICATION(app_.get()), 1, argv);
        return core.exit_code.load();
    }

    void quit() override {
        if (app_) g_application_quit(G_APPLICATION(app_.get()));
    }

private:
    GObjectPtr<GtkApplication> app_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace shell::detail
