#pragma once
// Child processes: started without a shell, with an explicit program, arguments,
// environment and working folder, in a session of their own; held through a handle that
// cannot be confused with a later process that happens to reuse the process id.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/unique_handle.hpp"

namespace platform {

// An open file that a child's standard output and error can be appended to.
class OutputFile {
public:
    // Opens `path` for appending: created when missing (readable by the user only, as
    // a child's output may hold private data), never truncated.
    static base::Result<OutputFile> open_append(const std::filesystem::path& path);

    NativeHandle native() const { return fd_.get(); }

private:
    explicit OutputFile(UniqueHandle fd) : fd_(std::move(fd)) {}
    UniqueHandle fd_;
};

// The reading end of a pipe from a child. Reading ends at the end of the stream, once the
// child and everything it started have closed the writing end.
class ReadPipe {
public:
    // Reads what is there, waiting for at least one byte; 0 at the end of the stream. An
    // interrupted read is retried.
    base::Result<std::size_t> read(std::span<char> buffer);
    // The same, but waiting no later than `deadline`: nullopt when nothing came by then.
    base::Result<std::optional<std::size_t>> read_until(std::span<char> buffer,
                                                        std::chrono::steady_clock::time_point deadline);

private:
    friend class ChildProcess;
    explicit ReadPipe(UniqueHandle fd) : fd_(std::move(fd)) {}
    UniqueHandle fd_;
};

struct SpawnOptions {
    std::filesystem::path program;                 // run as given; PATH is not searched
    std::vector<std::string> args;                 // after the program name
    std::filesystem::path working_dir;
    std::vector<std::string> environment;          // the child's whole environment, "NAME=value"
    const OutputFile* output = nullptr;            // standard output and error; the null device when absent
    bool inherit_input = false;                    // standard input is ours instead of the null device
    bool pipe_output = false;                      // standard output and error each to a pipe (replaces `output`)
    bool discard_error = false;                    // with `pipe_output`: standard error to the null device instead
};

namespace detail {
struct ChildState;  // what the platform learns about a child after starting it
}

// A started child. Dropping the handle never ends the process; the child is reaped by
// the platform as soon as it exits, whether or not anybody holds a handle.
class ChildProcess {
public:
    // Starts the child in a new session (a new process group on Windows) with none of
    // this process's handles besides the three standard ones; standard input from the
    // null device unless the options say otherwise. The error is the
    // operating system's description of why the program could not be started (for
    // example "No such file or directory").
    static base::Result<ChildProcess> spawn(const SpawnOptions& options);

    std::uint32_t pid() const { return pid_; }

    // Ends the process at once, without warning. A process that has already ended is
    // not an error worth reporting, and no other process can be hit.
    base::Result<void> kill() const;

    // Ends the child and every process still in its process group (the child leads one,
    // in its own session), at once and without warning; what it started stays in that
    // group unless it left it on purpose. On Windows the group of a child started with
    // `pipe_output` is a job object of its own; of another child, the descendants that
    // name it, or a descendant of it, as their parent.
    base::Result<void> kill_group() const;

    // True once the process has ended; never waits.
    bool has_exited() const;

    // Waits until the process has ended. The value is its exit code, or on Linux 128 plus
    // the number of the signal that ended it.
    int wait() const;

    // The reading ends of the standard output and error pipes (with `pipe_output`), each
    // handed out once; the child's next write fails once the reading end is dropped.
    std::optional<ReadPipe> take_output();
    std::optional<ReadPipe> take_error();

private:
    ChildProcess(UniqueHandle handle, std::uint32_t pid, std::shared_ptr<detail::ChildState> shared)
        : handle_(std::move(handle)), pid_(pid), shared_(std::move(shared)) {}
    // The process's own handle (a pidfd on Linux, the process handle on Windows). Closing
    // it leaves the process running; only kill() ends it.
    UniqueHandle handle_;
    std::uint32_t pid_ = 0;
    std::shared_ptr<detail::ChildState> shared_;
    std::optional<ReadPipe> output_;
    std::optional<ReadPipe> error_;
};

// The process's own environment, "NAME=value" each.
std::vector<std::string> current_environment();

// Replaces the running program by `program` with `args` (the first is the program's name
// as it sees it) and the same environment: the process id stays, and every descriptor
// above the standard three is closed, so the new program starts with what a fresh start
// has (libraries open files without close-on-exec). Returns only when that failed, with
// the reason; the descriptors are then still open, marked close-on-exec. Windows cannot
// do this, and always returns the reason (an update there runs the installer instead).
base::Error replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
