#pragma once
// The Linux way of putting a checked update in place: the new version's folder is
// exchanged with the installation and this process re-executes the new executable, on
// trial until it reaches its running state (see platform/trial_restart.hpp).
#include <chrono>

#include "base/result.hpp"
#include "shell/app.hpp"
#include "update/installation.hpp"
#include "update/manifest.hpp"
#include "update/package.hpp"

namespace zel {

// How long a new version has, from its exec, to reach its running state.
inline constexpr std::chrono::seconds start_trial_limit{60};

// Swaps `staged` in, stops the helper this application started and restarts into the
// new version with the same arguments. Returns only when the restart could not happen:
// the installation and the helper are then as they were, and the work folder is gone.
base::Result<void> swap_and_restart(const shell::AppHandle& app, const Installation& installation,
                                    const StagedUpdate& staged, const Offer& offer);

}  // namespace zel
