// The GTK 4 application backend: display, registration with the desktop, event loop.
#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/app_core.hpp"
#include "shell/gtk/bridge_scheme.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/gtk/local_scheme.hpp"
#include "shell/gtk/web_window.hpp"

namespace shell::detail {
namespace {

// The network session of every web view: cookies, local storage and caches in the
// application's own folders (never the engine's default ones, which every program using
// it shares), with cookies that carry an expiry kept in a database there so sign-ins
// last from one run to the next; session cookies still end with the process. Third-party
// cookies are refused, as browsers do by default. When the folders cannot be had, the
// session keeps nothing beyond the process rather than falling back to the shared ones.
GObjectPtr<WebKitNetworkSession> open_network_session(const AppHandle& app) {
    auto data = app.web_data_dir();
    auto cache = app.web_cache_dir();
    GObjectPtr<WebKitNetworkSession> session;
    std::string problem;
    if (!data || !cache) {
        problem = (data ? cache : data).error().message;
    } else if (g_mkdir_with_parents(data->c_str(), 0700) != 0) {
        problem = "cannot create " + data->string() + ": " + g_strerror(errno);
    } else if (g_mkdir_with_parents(cache->c_str(), 0700) != 0) {
        problem = "cannot create " + cache->string() + ": " + g_strerror(errno);
    } else {
        session.reset(webkit_network_session_new(data->c_str(), cache->c_str()));
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                     (*data / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    if (!session) {
        std::fprintf(stderr, "web data is not kept beyond this run: %s\n", problem.c_str());
        session.reset(webkit_network_session_new_ephemeral());
    }
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    return session;
}

// SIGTERM (a session ending, a service manager, kill) and SIGINT (Ctrl+C in a terminal)
// end the event loop like any other exit request, with exit code 0, instead of ending
// the process where it stands.
gboolean on_termination_signal(gpointer data) {
    auto* core = static_cast<AppCore*>(data);
    core->exit_code = 0;
    core->backend->quit();
    return G_SOURCE_CONTINUE;
}

class GtkBackend final : public Backend {
public:
    Result<void> start(const std::shared_ptr<AppCore>& shared) override {
        AppCore& core = *shared;
        // The program name becomes the class of every window on X11 (WM_CLASS), which docks
        // match against the desktop entry's StartupWMClass; it must be set before the
        // display is opened.
        if (!core.options.package_name.empty()) g_set_prgname(core.options.package_name.c_str());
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
        // The web engine cannot run without the session bus: it aborts the whole process
        // when its first view is made. Single instance, the tray icon and later starts
        // need the bus too, so without one the application says so and does not start.
        {
            GErrorPtr error;
            GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
            if (!bus) {
                const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
                return fail(std::string("cannot reach the desktop session's bus (DBUS_SESSION_BUS_ADDRESS=") +
                            (address ? address : "") + "): " + error.message("no reason given"));
            }
        }
        GdkDisplay* display = gdk_display_get_default();
        if (GDK_IS_X11_DISPLAY(display) && !core.options.package_name.empty())
            gdk_x11_display_set_program_class(display, core.options.package_name.c_str());
        g_unix_signal_add(SIGTERM, on_termination_signal, &core);
        g_unix_signal_add(SIGINT, on_termination_signal, &core);
        // Every start is its own instance unless the single-instance facility makes the
        // application unique before it is registered (open() below registers the rest).
        // It finds the object as the process's default application.
        app_ = GObjectPtr<GtkApplication>(gtk_application_new(core.options.id.c_str(), G_APPLICATION_NON_UNIQUE));
        g_application_set_default(G_APPLICATION(app_.get()));
        // The set-up routine has shown the windows by the time the loop runs, so the
        // first activation has nothing left to do.
        g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
        return {};
    }

    Result<void> open(const std::shared_ptr<AppCore>& shared) override {
        AppCore& core = *shared;
        GErrorPtr error;
        if (!g_application_get_is_registered(G_APPLICATION(app_.get())) &&
            !g_application_register(G_APPLICATION(app_.get()), nullptr, error.out()))
            return fail("cannot register the application: " + error.message(""));
        WebKitWebContext* context = webkit_web_context_get_default();
        register_local_scheme(context, core.options.pages, std::string(AppHandle::local_scheme()));
        register_bridge_scheme(context, shared);
        context_ = context;
        session_ = open_network_session(AppHandle(shared));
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
        return WebWindow::create(app_.get(), context_, session_, std::move(options),
                                 bridge_scripts(std::string(bridge_scheme) + "://localhost", core.bridge.seal()));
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
    WebKitWebContext* context_ = nullptr;  // the engine's default context, never released
    GObjectPtr<WebKitNetworkSession> session_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace shell::detail
