#pragma once
// The one way to reach the toolkit from another thread: every window, web-view and
// desktop call is made on the main thread, so other threads post work here.
#include <functional>

namespace shell {

// Queues `work` to run on the main thread's event loop. Safe from any thread.
void post_to_main(std::move_only_function<void()> work);

}  // namespace shell
