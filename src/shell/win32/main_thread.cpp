// Work for the main thread waits in a queue of our own; one message on the hidden window
// stands for all of it, so a burst of posts does not fill the thread's message queue
// (which holds at most 10000 messages) and none is lost.
#include "shell/main_thread.hpp"

#include <deque>
#include <mutex>

#include "shell/win32/message_window.hpp"

namespace shell {
namespace {

using Work = std::move_only_function<void()>;

std::mutex lock;
std::deque<Work> queue;  // guarded by lock
bool signalled = false;  // a run message is on its way; guarded by lock

}  // namespace

void post_to_main(Work work) {
    bool signal = false;
    {
        std::lock_guard guard(lock);
        queue.push_back(std::move(work));
        signal = !signalled;
        signalled = true;
    }
    // Before the hidden window exists the work waits: the window posts the run message
    // itself when it is made. A failed post (the queue is full) leaves the flag unset, so
    // the next post tries again.
    if (!signal) return;
    HWND window = detail::message_window();
    if (!window || !::PostMessageW(window, detail::run_posted_work_message, 0, 0)) {
        std::lock_guard guard(lock);
        signalled = false;
    }
}

namespace detail {

void run_posted_work() {
    std::deque<Work> batch;
    {
        std::lock_guard guard(lock);
        batch.swap(queue);
        signalled = false;
    }
    // Work that posts more runs on the next message, so a task that keeps posting itself
    // cannot hold the loop.
    for (auto& work : batch) work();
}

}  // namespace detail

}  // namespace shell
