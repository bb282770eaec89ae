#include "app/second_start.hpp"

#include "app/tray.hpp"
#include "shell/app.hpp"

namespace zel {

void on_second_start(const shell::AppHandle& app, const shell::HandOver&) {
    shell::Window* window = app.window("main");
    if (!window) return;
    if (!window->visible()) {
        // The tray icon is the way back to a hidden window; only without one does a
        // later start show it.
        if (tray_host_present(app)) return;
        window->show();
    }
    window->unminimize();
    window->focus();
}

}  // namespace zel
