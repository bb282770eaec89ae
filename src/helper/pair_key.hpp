#pragma once
// The pairing key that ZEL Studio keeps in its settings file, and the folders around it.
// Every lookup goes through an environment lookup so that the rules can be exercised
// with any environment; the application passes its own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// The value of an environment variable; absent when unset (set but empty is "").
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_environment_variable(std::string_view name);

// HOME when set, else USERPROFILE when set, else the empty path (lookups below it are
// then relative to the working folder).
std::filesystem::path home_folder(const EnvironmentLookup& env = process_environment_variable);

// Home folder, ".zel-helper", "helper", "index.mjs": the standalone helper's entry script.
std::filesystem::path legacy_helper_entry(const EnvironmentLookup& env = process_environment_variable);

// ZEL_STUDIO_CONFIG when set; else APPDATA when set, else the system's configuration
// folder (studio_config_base in helper/path_rules.hpp: on Linux $XDG_CONFIG_HOME when
// absolute, else home folder, ".config"); then "ZEL Studio", "config.json".
std::filesystem::path studio_config_file(const EnvironmentLookup& env = process_environment_variable);

// ZEL_STUDIO_DATA when set, unchecked; else the configuration file's "dataDir" when it is
// a string that, stripped of Unicode white space at both ends, is an absolute path by the
// system's rule (is_absolute_path_text);
// else home folder, "ZEL Studio".
std::filesystem::path studio_data_dir(const EnvironmentLookup& env = process_environment_variable);

// Exactly 64 ASCII hexadecimal digits, either case.
bool is_pair_key(std::string_view text);

// The "pairKey" of settings.json in the data folder when it is a pairing key, as
// written; absent in every other case.
std::optional<std::string> read_pair_key(const EnvironmentLookup& env = process_environment_variable);

// `text` without Unicode white space at either end; `text` must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace zel
