#pragma once
// Retiring the standalone set-up of the helper that came before the one inside the
// application: its autostart entry and its running processes. Its files stay.
#include <filesystem>
#include <optional>
#include <string_view>

#include "helper/path_rules.hpp"
#include "platform/processes.hpp"

namespace zel {

// Command lines of the standalone helper's processes ('*' is any run of characters,
// letters compare without case).
inline constexpr std::string_view legacy_helper_pattern = "*.zel-helper*helper*index.mjs*";

// A Node.js process running the standalone helper's entry script: its executable file is
// the Node.js program's (is_node_file_name) and its command line matches the pattern above.
bool is_legacy_helper_process(const platform::ProcessInfo& process);

// Renames the standalone helper's login script (legacy_autostart_name, helper/path_rules.hpp)
// in `autostart_dir` to its retired name
// (replacing one of that name) when a folder is given, then ends every standalone helper
// process. Nothing here fails: whatever cannot be done is left as it is.
void cleanup_legacy_helper(const std::optional<std::filesystem::path>& autostart_dir);

}  // namespace zel
