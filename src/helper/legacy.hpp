#pragma once
// Retiring the standalone set-up of the helper that came before the one inside the
// application: its autostart entry and its running processes. Its files stay.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/processes.hpp"

namespace zel {

// Command lines of the standalone helper's processes ('*' is any run of characters,
// letters compare without case).
inline constexpr std::string_view legacy_helper_pattern = "*.zel-helper*helper*index.mjs*";
inline constexpr std::string_view legacy_autostart_name = "ZEL Helper.desktop";
inline constexpr std::string_view retired_autostart_name = "ZEL Helper.desktop.da-chuyen";

// A Node.js process running the standalone helper's entry script: its executable file is
// named "node" or "nodejs" and its command line matches the pattern above.
bool is_legacy_helper_process(const platform::ProcessInfo& process);

// Renames the standalone helper's autostart entry in `autostart_dir` to its retired name
// (replacing one of that name) when a folder is given, then ends every standalone helper
// process. Nothing here fails: whatever cannot be done is left as it is.
void cleanup_legacy_helper(const std::optional<std::filesystem::path>& autostart_dir);

// The user's autostart folder, when the configuration folder resolves.
std::optional<std::filesystem::path> user_autostart_dir();

}  // namespace zel
