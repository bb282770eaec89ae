#pragma once
// Starting, stopping and supervising the helper process.
#include <chrono>
#include <stop_token>
#include <string>

#include "helper/helper_paths.hpp"
#include "helper/helper_state.hpp"
#include "shell/app.hpp"

namespace zel {

// The marker word every helper started here finds in ZEL_HELPER_MANAGED.
inline constexpr std::string_view helper_manager_marker = "zel-connect";

// The HelperProc the application registered (registered now when it was not).
HelperProc& helper_proc(const shell::AppHandle& app);

// Starts the installed helper unless one already answers on its ports. Success means a
// helper answers or a process was started; the error is a text for the page. Blocking;
// background threads only. Overlapping calls share one attempt.
shell::Result<void> spawn_helper(HelperProc& proc, const HelperPaths& paths);
shell::Result<void> spawn_helper(const shell::AppHandle& app);

// Clears the keep flag and ends the helper process this application holds, if any,
// without waiting for it. A helper started by anything else keeps running.
void stop_helper(HelperProc& proc);
void stop_helper(const shell::AppHandle& app);

struct SupervisorTiming {
    std::chrono::milliseconds period{5000};  // between two probes
    int misses_before_restart = 3;           // consecutive failed probes
};

// One supervisor step after its sleep: returns true when the helper is to be restarted.
// `probe` runs only while the helper is wanted and no installation runs; `misses` counts
// consecutive failed probes and starts again from zero after any pause or answer.
template <class Probe>
bool supervision_step(int& misses, bool keep, bool installing, int misses_before_restart, Probe&& probe) {
    if (!keep || installing || probe()) {
        misses = 0;
        return false;
    }
    if (++misses < misses_before_restart) return false;
    misses = 0;
    return true;
}

// Probes every period while the keep flag is set and restarts the helper after the set
// number of consecutive failed probes, without ending the silent process. Returns only
// when `stop` is requested, which the application never does.
void supervise_helper(HelperProc& proc, const HelperPaths& paths, SupervisorTiming timing = {},
                      std::stop_token stop = {});

// The start-up routine's first steps: when no helper answers and the helper is
// installed, sets the keep flag and starts it; errors are dropped.
void start_silent_helper(HelperProc& proc, const HelperPaths& paths);

// The helper start-up thread's body: start_silent_helper, then the supervisor on a
// detached thread of its own.
void helper_startup(const shell::AppHandle& app);

}  // namespace zel
