#pragma once
// When the application looks for updates: 20 seconds after start, then 21,600 seconds
// after each check has ended, for the life of the process, one check at a time.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

namespace zel {

struct UpdateTiming {
    std::chrono::seconds first_wait{20};
    std::chrono::seconds long_wait{21600};
};

// Waits the given time; false when the wait was cut short because the process is ending,
// which ends the loop.
using UpdateWait = std::function<asio::awaitable<bool>(std::chrono::seconds)>;
// One check cycle. It ends only when everything it does has ended (a prompt included), so
// the next wait starts from there, and it reports nothing: every failure was dropped.
using UpdateCycle = std::function<asio::awaitable<void>()>;

// The loop: first wait, cycle, long wait, and again. The waits and the cycle are given,
// so the schedule can be run against a clock of the caller's.
asio::awaitable<void> run_update_schedule(UpdateWait wait, UpdateCycle cycle, UpdateTiming timing = {});

}  // namespace zel
