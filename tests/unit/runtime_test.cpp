#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "runtime/runtime.hpp"

namespace {

TEST(Runtime, BlockingWorkDoesNotHoldTheWorkers) {
    runtime::Runtime runtime(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::promise<int> slow_result, quick_result;

    // One worker only: the slow task waits on the blocking pool, so the quick task
    // still gets to run on the worker while the slow one is parked.
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto slow = [gate] {
            gate.wait();
            return 7;
        };
        auto v = co_await runtime.blocking(slow);
        slow_result.set_value(v.value_or(-1));
    });
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto quick = [] { return 1; };
        auto v = co_await runtime.blocking(quick);
        quick_result.set_value(v.value_or(-1));
    });
    EXPECT_EQ(quick_result.get_future().get(), 1);
    release.set_value();
    EXPECT_EQ(slow_result.get_future().get(), 7);
}

TEST(BlockingPool, GrowsToItsLimitAndRunsEveryJob) {
    std::atomic<int> done{0};
    {
        runtime::BlockingPool pool(3, std::chrono::milliseconds(50));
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

    runtime::BlockingPool pool(2, std::chrono::milliseconds(20));
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    ran.get_future().wait();
    // An idle thread retires after its timeout.
    for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.thread_count(), 0u);
}

}  // namespace

namespace {

// A job that owns memory is destroyed exactly once, however the compiler lays out the
// coroutine frames around it; under AddressSanitizer a second destruction is a double
// free. A job written in place inside the co_await expression, which g++ 12 destroys
// twice, is refused at compile time.
template <class Job>
concept blocking_accepts = requires(runtime::Runtime& runtime, Job&& job) { runtime.blocking(std::forward<Job>(job)); };
using OwningJob = decltype([owned = std::string(64, 'x')] { return owned; });
static_assert(blocking_accepts<OwningJob&>);
static_assert(!blocking_accepts<OwningJob>, "a temporary job must not compile");
static_assert(!blocking_accepts<const OwningJob&>, "a job is moved from, so it cannot be const");

TEST(Runtime, BlockingJobsOwningMemoryAreDestroyedOnce) {
    runtime::Runtime runtime(1);
    std::promise<std::string> done;
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto job = [owned = std::string(2000, 'z'), shared = std::make_shared<int>(3)] {
            return owned + std::to_string(*shared);
        };
        auto out = co_await runtime.blocking(job);
        done.set_value(out.value_or(""));
    });
    EXPECT_EQ(done.get_future().get().size(), 2001u);
}

// An exception escaping a job fails the awaiting task with the runtime's description of
// the failed task, in the job's own result type; the process goes on.
TEST(Runtime, AThrowingJobFailsItsTaskWithADescription) {
    runtime::Runtime runtime(1);
    std::promise<std::vector<std::string>> done;
    runtime.spawn([&]() -> asio::awaitable<void> {
        std::vector<std::string> seen;
        auto fire = []() -> int { throw std::runtime_error("disk on fire"); };
        auto plain = co_await runtime.blocking(fire);
        seen.push_back(plain ? "value" : plain.error().message);
        auto out_of_memory = []() -> std::expected<void, std::string> { throw std::bad_alloc(); };
        auto text_error = co_await runtime.blocking(out_of_memory);
        seen.push_back(text_error ? "value" : text_error.error());
        auto odd = [] { throw 42; };
        auto nothing = co_await runtime.blocking(odd);
        seen.push_back(nothing ? "value" : nothing.error().message);
        auto five = []() -> std::expected<int, std::string> { return 5; };
        auto fine = co_await runtime.blocking(five);
        seen.push_back(fine ? std::to_string(*fine) : fine.error());
        done.set_value(std::move(seen));
    });
    EXPECT_EQ(done.get_future().get(),
              (std::vector<std::string>{"the task failed: disk on fire", "the task failed: std::bad_alloc",
                                        "the task failed: unknown error", "5"}));
}

// A task that throws ends there with the runtime's description; the coroutine that
// awaited it goes on, as the update schedule goes on to its next cycle.
TEST(Runtime, AnAttemptThatThrowsEndsThatTaskOnly) {
    runtime::Runtime runtime(1);
    std::promise<std::vector<std::string>> done;
    runtime.spawn([&]() -> asio::awaitable<void> {
        std::vector<std::string> seen;
        auto cycle = [](int n) -> asio::awaitable<int> {
            if (n == 1) throw std::runtime_error("feed unreadable");
            if (n == 2) throw 7;
            co_return n * 10;
        };
        for (int n = 0; n < 4; ++n) {
            auto result = co_await runtime::attempt(cycle(n));
            seen.push_back(result ? std::to_string(*result) : result.error().message);
        }
        auto nothing = []() -> asio::awaitable<void> { co_return; };
        seen.push_back((co_await runtime::attempt(nothing())) ? "done" : "failed");
        done.set_value(std::move(seen));
    });
    EXPECT_EQ(done.get_future().get(), (std::vector<std::string>{"0", "the task failed: feed unreadable",
                                                                  "the task failed: unknown error", "30", "done"}));
}

}  // namespace
