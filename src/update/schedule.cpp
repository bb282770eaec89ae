#include "update/schedule.hpp"

namespace zel {

asio::awaitable<void> run_update_schedule(UpdateWait wait, UpdateCycle cycle, UpdateTiming timing) {
    for (;;) {
        if (!co_await wait(timing.first_wait)) co_return;
        co_await cycle();
        if (!co_await wait(timing.long_wait)) co_return;
    }
}

}  // namespace zel
