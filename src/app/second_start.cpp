#include "app/second_start.hpp"

#include "shell/app.hpp"
#include "shell/tray_host.hpp"

namespace zel {
namespace {

// Asked at every later start: a panel may have come or gone since the last one.
bool tray_host_present(const shell::AppHandle& app) {
    auto* host = app.state<shell::TrayHost>();
    return host && host->present && host->present();
}

}  // namespace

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
