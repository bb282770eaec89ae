#pragma once
#include "shell/app.hpp"

namespace zel {

// The set-up routine: runs once on the main thread before the event loop.
shell::Result<void> setup_application(shell::AppHandle app);

}  // namespace zel
