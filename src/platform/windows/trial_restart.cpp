// On Windows a new version is put in place by its signed installer, which starts the
// application again itself; nothing restarts on trial, so a start is never a trial and
// there is nothing to report.
#include "platform/trial_restart.hpp"

namespace platform {

base::Error restart_on_trial(const TrialRestart&) {
    return base::Error{"restarting on trial is not how a Windows update is put in place: its installer runs"};
}

void take_restart_trial() {}

void report_started() {}

}  // namespace platform
