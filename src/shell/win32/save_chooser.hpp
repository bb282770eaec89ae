#pragma once
// The system's save-file dialog (IFileSaveDialog). It asks before replacing an existing
// file and offers only files on a disk, so a path it answers with is one the person chose
// knowing what it replaces, and one the program can write by name.
#include <filesystem>
#include <optional>

#include "platform/windows/win32.hpp"
#include "shell/facilities/dialog.hpp"

namespace shell::detail {

// Shows the dialog modal to `owner` (may be null) and returns once the person has
// answered: the chosen absolute path, or nullopt when they cancelled. Main thread, with
// COM started.
Result<std::optional<std::filesystem::path>> show_save_chooser(HWND owner, const SaveDialogOptions& options);

}  // namespace shell::detail
