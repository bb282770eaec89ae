#include "update/swap_restart.hpp"

#include <system_error>

#include "base/random_token.hpp"
#include "helper/helper_state.hpp"
#include "helper/spawn.hpp"
#include "platform/trial_restart.hpp"

namespace zel {

base::Result<void> swap_and_restart(const shell::AppHandle& app, const Installation& installation,
                                    const StagedUpdate& staged, const Offer& offer) {
    ZEL_TRY(swap_in(installation, staged));

    bool helper_wanted = helper_keep_flag.load();
    stop_helper(app);
    // The new version starts as this process, with the same arguments. Should it end,
    // crash or hang before its running state, the watcher puts this version back and
    // starts it again; the failed version is left in a work folder, which that start
    // removes, and is not offered again.
    platform::TrialRestart trial{
        .program = installation.executable,
        .args = app.args(),
        .installed = installation.root,
        .previous = previous_version_path(installation),
        .failed = installation.root.parent_path() / (work_folder_prefix(installation) + "loi-" + base::random_token()),
        .failed_record = failed_version_path(installation),
        .failed_version = offer.version,
        .time_limit = start_trial_limit,
    };
    auto failure = platform::restart_on_trial(trial);
    // The exec failed: the earlier version goes back in place and the application goes
    // on, with its helper.
    (void)swap_back(installation);
    if (helper_wanted) {
        helper_keep_flag = true;
        (void)spawn_helper(app);
    }
    return std::unexpected(failure);
}

}  // namespace zel
