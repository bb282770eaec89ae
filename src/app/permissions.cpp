/*
 * Derives permission ids from the command table and the operation lists, then grants them to pages
 * through capabilities. permission_set defines what can be granted, builtin_capabilities says
 * which pages get it, and make_permission_registry joins the two. Both sides build ids with the
 * same helpers, so a grant and its definition agree. The autostart operations are defined in the
 * set but granted only by the separate capability text.
 */
#include "app/permissions.hpp"

#include <algorithm>

#include "app/command_table.hpp"
#include "app/config.hpp"
#include "shell/app.hpp"

namespace zel {
namespace {

// These patterns serve both the capabilities and is_granted_remote_url, so a change here moves
// command access and download permission together.
constexpr std::string_view site_pattern = "https://" ZEL_SITE_HOST "/*";
constexpr std::string_view www_pattern = "https://www." ZEL_SITE_HOST "/*";
constexpr std::string_view app_pattern = "https://app." ZEL_SITE_HOST "/*";

constexpr std::array<std::string_view, 3> autostart_operations{
    "autostart:enable", "autostart:disable", "autostart:is-enabled"};

// The name prefix alone decides the grant: a new command starting with "dl_" is kept from the site
// and www hosts.
bool is_device_login(std::string_view command) { return command.starts_with("dl_"); }

// "os:arch" -> "os:allow-arch".
std::string operation_permission(std::string_view operation) {
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the prefix is empty and "arch"
    // becomes "allow-arch".
    auto colon = operation.find(':');
    return std::string(operation.substr(0, colon + 1)) + "allow-" + std::string(operation.substr(colon + 1));
}

}  // namespace

// Read by permission_set and builtin_capabilities alike: an entry added here is at once defined
// and granted to the built-in pages and all three remote hosts.
const std::vector<std::string_view> shell_operations{
    // application information
    "app:name", "app:version", "app:identifier", "app:package-kind", "app:shell-version",
    // events
    "event:listen", "event:unlisten", "event:emit", "event:emit-to",
    // window and web-view queries, and toggling the maximised state
    "window:is-visible", "window:is-focused", "window:is-maximized", "window:is-minimized", "window:title",
    "window:inner-size", "window:scale-factor", "window:toggle-maximize",
    // opener
    "opener:open-url", "opener:reveal-item",
    // operating-system information
    "os:arch", "os:exe-extension", "os:family", "os:locale", "os:type", "os:platform", "os:version",
    // the save dialog, and writing what it chose
    "dialog:save", "fs:write-file",
};

// "dl_save" becomes "allow-dl-save" or "deny-dl-save". Two commands that differ only in '_'
// against '-' would share an id.
std::string permission_id(std::string_view command, bool allow) {
    std::string id = allow ? "allow-" : "deny-";
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

std::vector<shell::Permission> permission_set() {
    std::vector<shell::Permission> set;
    for (const auto& row : command_table()) {
        auto command = row.name;
        // The last field marks a denial. Each command gets an allow and a deny entry, while the
        // operations below get an allow entry only.
        set.push_back({permission_id(command, true), {std::string(command)}, false});
        set.push_back({permission_id(command, false), {std::string(command)}, true});
    }
    for (auto operation : shell_operations)
        set.push_back({operation_permission(operation), {std::string(operation)}, false});
    for (auto operation : autostart_operations)
        set.push_back({operation_permission(operation), {std::string(operation)}, false});
    return set;
}

std::vector<shell::Capability> builtin_capabilities() {
    shell::Capability everyone{
        .identifier = "default",
        .description = "Built-in pages and the site, www and app hosts",
        .windows = {"main"},
        .local = true,
        .remote_urls = {std::string(site_pattern), std::string(www_pattern), std::string(app_pattern)},
        .permissions = {},
    };
    shell::Capability device_login{
        .identifier = "device-login",
        .description = "Device login store: built-in pages and the app host only",
        .windows = {"main"},
        .local = true,
        .remote_urls = {std::string(app_pattern)},
        .permissions = {},
    };
    // Each command goes to exactly one capability, and only its allow id is listed.
    for (const auto& row : command_table())
        (is_device_login(row.name) ? device_login : everyone).permissions.push_back(permission_id(row.name, true));
    for (auto operation : shell_operations) everyone.permissions.push_back(operation_permission(operation));
    return {std::move(everyone), std::move(device_login)};
}

std::string_view autostart_capability_text() {
    // The delimiter j is needed because the description contains a parenthesis followed by a
    // quote, which would end a plain raw string. The ids are written out by hand and must equal
    // what operation_permission makes, as "autostart:enable" gives "autostart:allow-enable".
    return R"j({"identifier":"autostart-desktop",)j"
           R"j("description":"Máy tính: trang Kiểm tra máy bật / tắt tự mở app khi đăng nhập (plugin autostart chỉ có ở máy tính — thêm lúc chạy trong lib)",)j"
           R"j("windows":["main"],)j"
           R"j("remote":{"urls":["https://app.)j" ZEL_SITE_HOST R"j(/*"]},)j"
           R"j("permissions":["autostart:allow-enable","autostart:allow-disable","autostart:allow-is-enabled"]})j";
}

bool is_granted_remote_url(std::string_view url) {
    return std::ranges::any_of(std::array{site_pattern, www_pattern, app_pattern},
                               [&](std::string_view pattern) { return shell::url_matches_pattern(url, pattern); });
}

shell::Result<std::shared_ptr<shell::PermissionRegistry>> make_permission_registry() {
    // The registry receives the permission set first, then the capabilities that refer to its ids.
    auto registry = std::make_shared<shell::PermissionRegistry>(permission_set(), shell::AppHandle::local_origin());
    for (auto& capability : builtin_capabilities())
        ZEL_TRY(registry->add(std::move(capability)));
    return registry;
}

}  // namespace zel
