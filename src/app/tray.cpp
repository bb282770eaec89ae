#include "app/tray.hpp"

#include <span>

#include "app/config.hpp"
#include "helper/spawn.hpp"
#include "shell/embedded.hpp"
#include "shell/tray_host.hpp"

std::span<const shell::EmbeddedFile> zel_builtin_pages();

namespace zel {

void show_main_window(const shell::AppHandle& app) {
    shell::Window* window = app.window("main");
    if (!window) return;
    // None of these reports a failure: the desktop may ignore any of them, and the window
    // then stays as it was.
    window->show();
    window->unminimize();
    window->focus();
}

void on_tray_click(const shell::AppHandle& app, shell::TrayEvent event) {
    if (event == shell::TrayEvent::activate) show_main_window(app);
}

void on_tray_menu(const shell::AppHandle& app, std::string_view id) {
    if (id == "open") {
        show_main_window(app);
    } else if (id == "quit") {
        // Only the helper this application started is ended; the exit request follows
        // once it has been told to.
        stop_helper(app);
        app.exit(0);
    }
}

bool tray_host_present(const shell::AppHandle& app) {
    auto* host = app.state<shell::TrayHost>();
    return host && host->present && host->present();
}

shell::CloseDecision on_close_requested(const shell::AppHandle& app, shell::Window& window) {
    // Hidden, the window comes back only through the icon; where no notification area
    // shows it, the window is minimised instead and stays in the desktop's list of
    // windows, from where the person brings it back as any other.
    if (tray_host_present(app))
        window.hide();
    else
        window.minimize();
    return shell::CloseDecision::keep_open;
}

void on_tray_shown(const shell::AppHandle& app, bool shown) {
    if (shown) return;
    // The notification area that was the way back to a hidden window has gone: the window
    // is shown again, as nothing else could bring it back.
    shell::Window* window = app.window("main");
    if (!window || window->visible()) return;
    window->show();
}

shell::Result<void> build_tray(const shell::AppHandle& app) {
    // The application icon as the start page shows it, compiled into the executable, so
    // the tray never depends on where the icon theme was installed.
    auto icon = shell::load_page(zel_builtin_pages(), "/icon.png");
    if (!icon) return shell::fail("the application has no icon: " + icon.error().message);
    auto tray = shell::Tray::create(app, {
        .id = "zel",
        .tooltip = std::string(config::product_name),
        .icon_name = std::string(config::identifier),
        .icon_png = std::move(icon->body),
        .menu = tray_menu(),
        .on_event = [app](shell::TrayEvent event) { on_tray_click(app, event); },
        .on_menu = [app](std::string_view id) { on_tray_menu(app, id); },
        .on_shown = [app](bool shown) { on_tray_shown(app, shown); },
    });
    if (!tray) return base::failure_of(tray);
    // The record keeps the tray, and so the icon, for the life of the process.
    app.manage(shell::TrayHost{.present = [tray = std::move(*tray)] { return tray->shown_now(); }});
    return {};
}

}  // namespace zel
