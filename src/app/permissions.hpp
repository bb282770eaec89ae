#pragma once
// Which page may call what: the application's permission set and its grants. This is
// the boundary between the remote web application and the local machine.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/permissions.hpp"

namespace zel {

// Operations of the window shell's facilities that pages may be granted, named
// "facility:operation".
extern const std::vector<std::string_view> shell_operations;

// "allow-" or "deny-" and the command with every '_' turned into '-'.
std::string permission_id(std::string_view command, bool allow);

// Every permission this application defines: one allow and one deny per command, and
// one allow per shell operation.
std::vector<shell::Permission> permission_set();

// The grants built into the application (the run-time one is added at set-up).
std::vector<shell::Capability> builtin_capabilities();

// The run-time capability for launch at login, as the text set-up parses.
std::string_view autostart_capability_text();

// Whether the page at `url` is on one of the maker's granted https origins (the site,
// www and app hosts), the ones whose downloads are offered to the person.
bool is_granted_remote_url(std::string_view url);

// A registry holding the permission set and the built-in grants.
shell::Result<std::shared_ptr<shell::PermissionRegistry>> make_permission_registry();

}  // namespace zel
