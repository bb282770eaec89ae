#pragma once
// What a page may learn about the application it runs in: its name, version,
// identifier, how it was delivered, and the version of this window shell.
#include <string_view>

namespace shell {

class Bridge;

// Changes when the operations the shell offers to pages change.
inline constexpr std::string_view shell_version = "1.0.0";

// app:name, app:version, app:identifier, app:package-kind and app:shell-version.
void register_app_info_operations(Bridge& bridge);

}  // namespace shell
