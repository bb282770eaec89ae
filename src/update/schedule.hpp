#pragma once
// When the application looks for updates: 20 seconds after start, then 21,600 seconds
// after each check has ended, for the life of the process, one check at a time.
#include <asio/awaitable.hpp>
#include <chrono>

namespace zel {

struct UpdateTiming {
    std::chrono::seconds first_wait{20};
    std::chrono::seconds long_wait{21600};
};

// What the loop does at each step; given, so that the schedule can run against a clock
// of the caller's.
class UpdateSteps {
public:
    virtual ~UpdateSteps() = default;
    // Waits the given time; false when the wait was cut short because the process is
    // ending, which ends the loop.
    virtual asio::awaitable<bool> wait(std::chrono::seconds time) = 0;
    // One check cycle. It ends only when everything it does has ended (a prompt
    // included), so the next wait starts from there; it reports nothing, since every
    // failure in it is dropped.
    virtual asio::awaitable<void> cycle() = 0;
};

// The loop: first wait, cycle, long wait, and again. `steps` must outlive it.
asio::awaitable<void> run_update_schedule(UpdateSteps& steps, UpdateTiming timing = {});

}  // namespace zel
