#include "runtime/runtime.hpp"

#include "platform/standard_output.hpp"

namespace runtime {

std::string task_failure_text(std::string_view what) { return "the task failed: " + std::string(what); }

std::string exception_text(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

void log_task_failure(std::string_view text) { platform::write_standard_output_line("[zel] " + std::string(text)); }

Runtime::Runtime(std::size_t workers, std::size_t max_blocking_threads)
    : blocking_(max_blocking_threads), workers_(workers) {}

Runtime::~Runtime() {
    // Tasks waiting on the blocking pool are resumed on the workers, so the workers
    // must outlive the pool's last job: join them after the pool has drained.
    blocking_.shutdown();
    workers_.join();
}

}  // namespace runtime
