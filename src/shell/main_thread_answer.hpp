#pragma once
// Awaiting an answer that comes on the main thread: a task posts work there (a dialog,
// say) and is resumed on its own executor with the value the work hands to its answer,
// however long that takes, without a thread held meanwhile.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <utility>

#include "shell/main_thread.hpp"

namespace shell {

// The way back to the awaiting task, called once. Should it be dropped without a call (the
// work could not ask, or its callback was thrown away), the task gets the fallback value,
// so it is resumed in every case; a second call does nothing.
template <class T>
class MainAnswer {
public:
    MainAnswer(std::move_only_function<void(T)> resume, T fallback)
        : resume_(std::move(resume)), fallback_(std::move(fallback)) {}
    MainAnswer(MainAnswer&& other) noexcept
        : resume_(std::exchange(other.resume_, nullptr)), fallback_(std::move(other.fallback_)) {}
    MainAnswer& operator=(MainAnswer&&) = delete;
    ~MainAnswer() {
        if (resume_) std::exchange(resume_, nullptr)(std::move(fallback_));
    }

    void operator()(T value) {
        if (resume_) std::exchange(resume_, nullptr)(std::move(value));
    }

private:
    std::move_only_function<void(T)> resume_;
    T fallback_;
};

// Runs `work(MainAnswer<T>)` on the main thread and resumes the awaiting task with the
// answer. Not a coroutine itself: `work` moves into the returned awaitable at once; give
// it as a named variable, as with runtime::Runtime::blocking.
template <class T, class Work>
auto on_main_thread(Work work, T fallback) {
    auto initiation = [work = std::move(work), fallback = std::move(fallback)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        std::move_only_function<void(T)> resume = [handler = std::move(handler), executor](T value) mutable {
            asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
                std::move(handler)(std::move(value));
            });
        };
        post_to_main([work = std::move(work), answer = MainAnswer<T>(std::move(resume), std::move(fallback))]() mutable {
            work(std::move(answer));
        });
    };
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(std::move(initiation), asio::use_awaitable);
}

}  // namespace shell
