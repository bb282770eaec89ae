#pragma once
// A bounded, growable pool of threads for work that blocks (HTTP exchanges, process
// waits, prompts). Threads are started on demand up to a limit and retire after an idle
// period, so a burst of slow work never starves the runtime's ordinary workers.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace runtime {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 64,
                          std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
    ~BlockingPool();  // shutdown()

    // Lets queued and running jobs finish and waits for every thread to end; later
    // posts still run, on a thread of their own. Safe to call more than once.
    void shutdown();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues `job`; starts a thread when none is idle and the limit allows.
    void post(std::move_only_function<void()> job);

    std::size_t thread_count() const;

private:
    void work();

    const std::size_t max_threads_;
    const std::chrono::milliseconds idle_timeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::size_t live_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::condition_variable drained_;
};

}  // namespace runtime
