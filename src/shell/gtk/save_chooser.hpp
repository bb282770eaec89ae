#pragma once
// GTK's native save chooser, which the desktop's own chooser serves when it offers one.
// It asks before replacing an existing file, so a path it answers with is one the person
// chose knowing what it replaces.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "shell/facilities/dialog.hpp"

namespace shell::detail {

using ChooserDone = std::move_only_function<void(Result<std::optional<std::filesystem::path>>)>;

// Shows the chooser modal to `parent` (may be null). `done` runs once, on the main
// thread, with the chosen absolute local path, or nullopt when the person cancelled.
// Main thread.
void show_save_chooser(GtkWindow* parent, const SaveDialogOptions& options, ChooserDone done);

}  // namespace shell::detail
