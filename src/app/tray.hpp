#pragma once
// The application in the notification area: its icon and menu, the window's close
// button that hides instead of ending, and the one routine that brings the window back.
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace zel {

// The menu's items in the order shown, by id: "open" and "quit" (on_tray_menu says what
// each does). Here rather than in build_tray alone so that the Windows shell's test shows
// and clicks the application's own items.
inline std::vector<shell::TrayMenuItem> tray_menu() {
    return {{"open", "Mở ZEL Connect"}, {"quit", "Thoát ZEL Connect (tắt cả ZEL Helper)"}};
}

// Shows the window labelled "main", un-minimises it and gives it the focus; each step
// is tried whatever the one before did. Nothing happens when there is no such window.
void show_main_window(const shell::AppHandle& app);

// What the icon does: a left click shows the window; nothing else does.
void on_tray_click(const shell::AppHandle& app, shell::TrayEvent event);

// What a menu item does, by its id: "open" shows the window; "quit" stops the helper
// this application started and then ends the application with exit code 0.
void on_tray_menu(const shell::AppHandle& app, std::string_view id);

// Whether a notification area shows the icon at this moment (shell::TrayHost).
bool tray_host_present(const shell::AppHandle& app);

// The main window's answer to a request to close it: it stays open, and the application
// goes on. Hidden while a notification area shows the icon, the way back to it;
// minimised where none does, so that the window stays within reach.
shell::CloseDecision on_close_requested(const shell::AppHandle& app, shell::Window& window);

// The icon came into a notification area (`shown`) or left it. A window hidden behind
// the icon is shown again when the icon goes.
void on_tray_shown(const shell::AppHandle& app, bool shown);

// Puts the icon with its menu in the notification area and registers shell::TrayHost,
// which tells whether a notification area shows it. Fails when the application icon
// cannot be read or there is no desktop session to show it in.
shell::Result<void> build_tray(const shell::AppHandle& app);

}  // namespace zel
