#include "update/schedule.hpp"

namespace zel {

asio::awaitable<void> run_update_schedule(UpdateSteps& steps, UpdateTiming timing) {
    // Each awaited value is taken into a variable first: g++ 12 miscompiles a co_await
    // written inside an if condition in a loop.
    for (bool going = true; going;) {
        going = co_await steps.wait(timing.first_wait);
        if (!going) break;
        co_await steps.cycle();
        going = co_await steps.wait(timing.long_wait);
    }
}

}  // namespace zel
