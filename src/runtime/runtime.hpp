#pragma once
// The task runtime: a few Asio worker threads that run command coroutines, and a
// separate pool for blocking work that tasks await with `co_await runtime.blocking(job)`.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/associated_executor.hpp>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.hpp"
#include "runtime/blocking_pool.hpp"

namespace runtime {

// The runtime's description of a blocking job that failed by throwing.
std::string task_failure_text(std::string_view what);

// Writes a task's failure to the log (the standard output).
void log_task_failure(std::string_view text);

template <class R>
struct blocking_result {
    using type = base::Result<R>;
};
template <class T, class E>
struct blocking_result<std::expected<T, E>> {
    using type = std::expected<T, E>;
};
template <class R>
using blocking_result_t = typename blocking_result<R>::type;

// Runs a job and turns an exception into the failure of its result type.
template <class Out, class Job>
Out run_blocking_job(Job& job) noexcept {
    using E = typename Out::error_type;
    auto failed = [](std::string_view what) -> Out {
        if constexpr (std::is_constructible_v<E, std::string>)
            return std::unexpected(E(task_failure_text(what)));
        else
            return std::unexpected(E{task_failure_text(what)});
    };
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
            job();
            return Out{};
        } else {
            return Out(job());
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unknown error");
    }
}

// Describes what a task threw, for task_failure_text.
std::string exception_text(std::exception_ptr error);

// The task runner every long-lived or page-facing task goes through: awaits `task` and
// turns whatever it throws into a failure carrying the runtime's description of the
// failed task, logged once on the standard output. The exception ends `task` only: the
// caller goes on, answers its page, or starts its next cycle.
template <class T>
asio::awaitable<base::Result<T>> attempt(asio::awaitable<T> task) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return base::Result<T>{};
        } else {
            co_return base::Result<T>(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    std::string text = task_failure_text(exception_text(error));
    log_task_failure(text);
    co_return std::unexpected(base::Error{std::move(text)});
}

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

    // Runs `job` on the blocking pool and resumes the awaiting task on its own executor
    // with what the job returned. A job that throws does not end the process: the task
    // gets an error carrying the runtime's description of the failed task instead. A job
    // returning std::expected<T, E> gives exactly that type back (E is built from the
    // description); any other R gives base::Result<R>.
    //
    // The job is a named variable, which blocking() moves from: `auto job = [...] {...};
    // co_await runtime.blocking(job);`. A job written in place inside the co_await
    // expression does not compile (the deleted overload below), because g++ 12 destroys
    // such a temporary, and what its captures own, more than once. Not a coroutine
    // itself: the job moves into the returned awaitable before the caller suspends.
    template <class F>
        requires(!std::is_const_v<F>)
    auto blocking(F& job) {
        using Out = blocking_result_t<std::invoke_result_t<F&>>;
        auto initiation = [this, job = std::move(job)](auto handler) mutable {
            auto ex = asio::get_associated_executor(handler);
            blocking_.post([job = std::move(job), handler = std::move(handler), ex]() mutable {
                Out out = run_blocking_job<Out>(job);
                asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
                    std::move(handler)(std::move(out));
                });
            });
        };
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(std::move(initiation),
                                                                              asio::use_awaitable);
    }

    template <class F>
        requires(!std::is_lvalue_reference_v<F>)
    void blocking(F&& job) = delete;

    BlockingPool& blocking_pool() { return blocking_; }

private:
    BlockingPool blocking_;
    asio::thread_pool workers_;
};

}  // namespace runtime
