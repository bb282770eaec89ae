#pragma once
// The per-user folders of the desktop and the running executable's own path.
#include <filesystem>

#include "base/result.hpp"

namespace platform {

// Roaming per-user data ($XDG_DATA_HOME, else ~/.local/share).
base::Result<std::filesystem::path> user_data_dir();
// Per-user state such as logs ($XDG_STATE_HOME, else ~/.local/state).
base::Result<std::filesystem::path> user_state_dir();
// Per-user caches, which may be removed at any time ($XDG_CACHE_HOME, else ~/.cache).
base::Result<std::filesystem::path> user_cache_dir();
// The user's runtime folder ($XDG_RUNTIME_DIR), usually in memory and small; it has no
// default, so this fails when the variable does not name an absolute folder.
base::Result<std::filesystem::path> user_runtime_dir();
// Per-user configuration ($XDG_CONFIG_HOME, else ~/.config).
base::Result<std::filesystem::path> user_config_dir();
// Absolute path of the running executable.
base::Result<std::filesystem::path> executable_path();

}  // namespace platform
