#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "shell/runtime.hpp"

namespace {

TEST(Runtime, BlockingWorkDoesNotHoldTheWorkers) {
    shell::Runtime runtime(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::promise<int> slow_result, quick_result;

    // One worker only: the slow task waits on the blocking pool, so the quick task
    // still gets to run on the worker while the slow one is parked.
    runtime.spawn([&]() -> asio::awaitable<void> {
        int v = co_await runtime.blocking([gate] {
            gate.wait();
            return 7;
        });
        slow_result.set_value(v);
    });
    runtime.spawn([&]() -> asio::awaitable<void> {
        quick_result.set_value(co_await runtime.blocking([] { return 1; }));
    }());
    EXPECT_EQ(quick_result.get_future().get(), 1);
    release.set_value();
    EXPECT_EQ(slow_result.get_future().get(), 7);
}

TEST(BlockingPool, GrowsToItsLimitAndRunsEveryJob) {
    std::atomic<int> done{0};
    {
        shell::BlockingPool pool(3, std::chrono::milliseconds(50));
        std::promise<void> release;
        auto gate = release.get_future().share();
        for (int i = 0; i < 10; ++i) pool.post([gate, &done] {
            gate.wait();
            ++done;
        });
        EXPECT_EQ(pool.thread_count(), 3u);  // the rest queue behind the limit
        release.set_value();
    }  // the destructor waits for every job
    EXPECT_EQ(done.load(), 10);

    shell::BlockingPool pool(2, std::chrono::milliseconds(20));
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    ran.get_future().wait();
    // An idle thread retires after its timeout.
    for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.thread_count(), 0u);
}

}  // namespace

namespace {

// A job that owns memory must be destroyed exactly once, however the compiler lays out
// the coroutine frames around it.
TEST(Runtime, BlockingJobsOwningMemoryAreDestroyedOnce) {
    shell::Runtime runtime(1);
    std::promise<std::string> done;
    runtime.spawn([&]() -> asio::awaitable<void> {
        std::string owned(1000, 'x');
        auto job = [owned = std::move(owned)] { return owned + "y"; };
        std::string out = co_await runtime.blocking(std::move(job));
        done.set_value(std::move(out));
    });
    EXPECT_EQ(done.get_future().get().size(), 1001u);
}

}  // namespace
