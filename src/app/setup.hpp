#pragma once
#include "shell/app.hpp"

namespace zel {

// The set-up routine: runs once on the main thread before the event loop. `autostart` is
// the run-time grant for launch at login (see autostart_capability_text()).
shell::Result<void> setup_application(shell::AppHandle app, const shell::Capability& autostart);

}  // namespace zel
