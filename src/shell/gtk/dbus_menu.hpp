#pragma once
// A flat menu of plain items published on D-Bus as com.canonical.dbusmenu, the form in
// which a notification area fetches a status icon's menu and draws it itself. Two or
// three items need a fraction of what the protocol allows: no submenus, no icons, no
// toggles, a layout that never changes. So it is served here directly rather than
// through a library built for menus that change.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/tray.hpp"

namespace shell::detail {

class DbusMenu {
public:
    DbusMenu(std::vector<TrayMenuItem> items, std::function<void(std::string_view id)> on_clicked)
        : items_(std::move(items)), on_clicked_(std::move(on_clicked)) {}
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Serves the menu at `path` on `bus` until destroyed. Main thread.
    Result<void> publish(GDBusConnection* bus, const char* path);

private:
    static void on_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get(GDBusConnection*, const char* sender, const char* path, const char* interface,
                            const char* property, GError** error, gpointer self);
    struct Wanted;  // the property names a caller asked for
    GVariant* layout(int parent, int depth, const Wanted& wanted) const;
    GVariant* properties(int id, const Wanted& wanted) const;
    bool known(int id) const { return id >= 0 && id <= static_cast<int>(items_.size()); }
    // Whether the event was for a known item; a click on an item reaches on_clicked_.
    bool event(int id, std::string_view kind);

    std::vector<TrayMenuItem> items_;  // item n has the menu id n + 1; 0 is the root
    std::function<void(std::string_view id)> on_clicked_;
    GObjectPtr<GDBusConnection> bus_;
    unsigned registration_ = 0;
};

}  // namespace shell::detail
