#include "runtime/blocking_pool.hpp"

namespace runtime {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads ? max_threads : 1), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    drained_.wait(lock, [this] { return live_ == 0; });
}

void BlockingPool::post(std::move_only_function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
        wake_.notify_one();
    } else if (live_ < max_threads_) {
        ++live_;
        // Threads detach: a retiring thread cannot join itself, and the destructor waits
        // on the live count instead.
        std::thread([this] { work(); }).detach();
    }
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woken = wake_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken) break;  // idle for the whole timeout: retire
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // release captures before taking the lock again
        lock.lock();
    }
    if (--live_ == 0) drained_.notify_all();
}

}  // namespace runtime
