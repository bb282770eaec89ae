#pragma once
// The task runtime: a few Asio worker threads that run command coroutines, and a
// separate pool for blocking work that tasks await with `co_await runtime.blocking(fn)`.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>

#include "shell/blocking_pool.hpp"

namespace shell {

class Runtime {
public:
    explicit Runtime(std::size_t workers = 2, std::size_t max_blocking_threads = 64);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::thread_pool::executor_type executor() { return workers_.get_executor(); }

    // Starts a task; nobody awaits it, so it must deliver its own result.
    template <class Awaitable>
    void spawn(Awaitable task) {
        asio::co_spawn(workers_, std::move(task), asio::detached);
    }

    // Runs `fn` on the blocking pool and resumes the awaiting task with its result on
    // the task's own executor. A job that owns something must be a named variable moved
    // in (`auto job = …; co_await blocking(std::move(job));`): g++ 12 destroys a
    // temporary built inside a co_await expression twice.
    template <class F>
    asio::awaitable<std::invoke_result_t<F&>> blocking(F fn) {
        using R = std::invoke_result_t<F&>;
        // The job is named before it is awaited: g++ 12 destroys a temporary built inside
        // a co_await expression twice, which frees whatever the job owns too early.
        if constexpr (std::is_void_v<R>) {
            co_await hop(std::move(fn));
        } else {
            std::optional<R> out;
            auto job = [&out, fn = std::move(fn)]() mutable { out.emplace(fn()); };
            co_await hop(std::move(job));
            co_return std::move(*out);
        }
    }

    BlockingPool& blocking_pool() { return blocking_; }

private:
    template <class F>
    asio::awaitable<void> hop(F fn) {
        auto ex = co_await asio::this_coro::executor;
        // Named for the same g++ 12 reason as in blocking().
        auto initiation = [this, ex, fn = std::move(fn)](auto handler) mutable {
            blocking_.post([ex, fn = std::move(fn), handler = std::move(handler)]() mutable {
                fn();
                asio::post(ex, std::move(handler));
            });
        };
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiation),
                                                                              asio::use_awaitable);
    }

    BlockingPool blocking_;
    asio::thread_pool workers_;
};

}  // namespace shell
