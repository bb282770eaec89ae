#pragma once
// The helper's rules that differ from one system to the other: the name of the Node.js
// program, how a PATH value is split and joined, which processes are the standalone
// helper's, its login script, and ZEL Studio's folders. Each system has its own file
// (helper/path_rules_linux.cpp, helper/path_rules_windows.cpp), chosen in the build. Both
// are pure apart from the login script's folder, so the Windows rules are also tested on
// Linux.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/pair_key.hpp"

namespace zel {

// The file name of the Node.js program in every folder it is looked for: "node", or
// "node.exe" on Windows (also in the Unix-style common folders).
extern const std::string_view node_program_name;

// Folders where Node.js is commonly installed, tried after those of PATH.
std::vector<std::filesystem::path> common_node_folders();

// Splits a PATH value into its entries. Empty pieces stay, as they name the current
// folder. Linux splits at every ':'; Windows at every ';' outside double quotes, and drops
// the quotes.
std::vector<std::string> split_path_variable(std::string_view value);

// Joins PATH entries into one value, the reverse of split_path_variable; nullopt when an
// entry cannot be written in one: on Linux an entry holding ':' or '"', on Windows one
// holding '"' (an entry holding ';' is written inside double quotes there).
std::optional<std::string> join_path_list(const std::vector<std::string>& entries);

// Whether an executable's file name is the Node.js program's, for telling the
// standalone helper's processes: "node" or "nodejs" on Linux; "node.exe" in any letter
// case on Windows, where file names compare without case.
bool is_node_file_name(std::string_view file_name);

// The standalone helper's login script, and the name it is given once retired, which no
// longer starts anything: "ZEL Helper.desktop" and "ZEL Helper.desktop.da-chuyen" in the
// desktop's autostart folder on Linux; "ZEL Helper.vbs" and "ZEL Helper.vbs.da-chuyen" in
// the Startup folder on Windows.
extern const std::string_view legacy_autostart_name;
extern const std::string_view retired_autostart_name;

// The folder that holds that script: the user's autostart folder on Linux (when the
// configuration folder resolves); on Windows APPDATA's
// Microsoft\Windows\Start Menu\Programs\Startup (when APPDATA is set).
std::optional<std::filesystem::path> user_autostart_dir();

// Whether a folder's path text, as ZEL Studio's configuration gives it, is absolute:
// starting with '/' on Linux; on Windows a drive letter, a colon and a separator, or two
// separators (a UNC, device or verbatim path).
bool is_absolute_path_text(std::string_view text);

// Where ZEL Studio's configuration folder is when APPDATA is not set: $XDG_CONFIG_HOME
// when it is absolute, else `home`/.config on Linux; `home`/AppData/Roaming on Windows.
std::filesystem::path studio_config_base(const EnvironmentLookup& env, const std::filesystem::path& home);

}  // namespace zel
