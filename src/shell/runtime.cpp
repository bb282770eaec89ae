#include "shell/runtime.hpp"

namespace shell {

std::string task_failure_text(std::string_view what) { return "the task failed: " + std::string(what); }

Runtime::Runtime(std::size_t workers, std::size_t max_blocking_threads)
    : blocking_(max_blocking_threads), workers_(workers) {}

Runtime::~Runtime() {
    // Tasks waiting on the blocking pool are resumed on the workers, so the workers
    // must outlive the pool's last job: join them after the pool has drained.
    blocking_.shutdown();
    workers_.join();
}

}  // namespace shell
