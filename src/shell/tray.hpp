#pragma once
// The application's icon in the desktop's notification area, with a menu of plain items.
// The desktop draws the icon and the menu; the application only says what they hold and
// hears what the person did with them.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace shell {

class AppHandle;

// What the person did to the icon. A left click is `activate`; the other button, the
// middle button and the wheel arrive as the remaining kinds, where the desktop reports
// them at all.
enum class TrayEvent { activate, secondary_activate, context_menu, scroll };

struct TrayMenuItem {
    std::string id;     // handed back when the item is chosen
    std::string label;  // shown as written: no mnemonic, no accelerator
};

struct TrayOptions {
    std::string id;        // stable name of the icon among the application's
    std::string tooltip;   // also the icon's title
    std::string icon_name; // themed icon the desktop looks up first
    std::string icon_png;  // the same icon as PNG bytes, for desktops without the theme
    std::vector<TrayMenuItem> menu;  // in the order shown, all enabled
    // Main thread, each time; the tray is already in a state to be asked again.
    std::function<void(TrayEvent)> on_event;
    std::function<void(std::string_view id)> on_menu;
    // Main thread, each time shown() changes: a notification area came and shows the
    // icon, or the one that showed it went away.
    std::function<void(bool shown)> on_shown;
};

class Tray {
public:
    // Shows the icon for as long as the tray lives. A desktop without a notification
    // area is not a failure: the icon then appears once one starts. Fails when the icon
    // image cannot be read, or when there is no desktop session to show an icon in at
    // all. Main thread.
    static Result<std::shared_ptr<Tray>> create(const AppHandle& app, TrayOptions options);  // backend-specific

    virtual ~Tray() = default;
    // Whether a notification area shows the icon, as last heard from the desktop. Main
    // thread.
    virtual bool shown() const = 0;
    // The same, asked of the desktop at this moment: for a decision that must not lag
    // behind a notification area that has just come or gone. Blocks the main thread for
    // one short round trip; falls back to shown() when the desktop does not answer.
    virtual bool shown_now() const = 0;
};

}  // namespace shell
