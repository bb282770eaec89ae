#pragma once
// Restarting into a new version on trial: the new program replaces this process, and a
// watcher outside it puts the previous version back and starts that again unless the new
// one reports, within a time limit, that it has reached its running state. The watcher
// is code of the version that installed the update, so a new program that cannot even
// reach `main` is undone too.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

struct TrialRestart {
    std::filesystem::path program;    // the new version's executable, already in place
    std::vector<std::string> args;    // for both versions; the first is the program's name
    std::filesystem::path installed;  // the folder that now holds the new version
    std::filesystem::path previous;   // the folder that holds the version running now
    // Where the new version's folder goes when it failed: a work folder that the next
    // start removes.
    std::filesystem::path failed;
    // A file that receives `failed_version` when the new version failed, so it is not
    // offered again.
    std::filesystem::path failed_record;
    std::string failed_version;
    std::chrono::seconds time_limit{60};
};

// Starts the watcher, then replaces this process by `trial.program` (same process id,
// every descriptor above the standard three closed but the one the new version reports
// on). On failure, which undoes nothing the caller did, the watcher has been told to
// stand down and the reason is returned; otherwise it does not return.
base::Error restart_on_trial(const TrialRestart& trial);

// Called first thing at start, while the process has one thread: takes over the report
// channel when this start is a trial, and removes its trace from the environment, so that
// nothing this process starts inherits it.
void take_restart_trial();

// The application has reached its running state: tells the watcher of a trial, if this
// start is one, that this version stays. Does nothing otherwise, or when called again.
void report_started();

}  // namespace platform
