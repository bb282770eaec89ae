#pragma once
// Child processes: started without a shell, with an explicit program, arguments,
// environment and working folder, in a session of their own; held through a handle that
// cannot be confused with a later process that happens to reuse the process id.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/error.hpp"

namespace platform {

// An open file that a child's standard output and error can be appended to.
class OutputFile {
public:
    // Opens `path` for appending: created when missing (readable by the user only, as
    // a child's output may hold private data), never truncated.
    static shell::Result<OutputFile> open_append(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int native() const { return fd_; }

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct SpawnOptions {
    std::filesystem::path program;                 // run as given; PATH is not searched
    std::vector<std::string> args;                 // after the program name
    std::filesystem::path working_dir;
    std::vector<std::string> environment;          // the child's whole environment, "NAME=value"
    const OutputFile* output = nullptr;            // standard output and error; the null device when absent
};

namespace detail {
struct ChildState;  // what the platform learns about a child after starting it
}

// A started child. Dropping the handle never ends the process; the child is reaped by
// the platform as soon as it exits, whether or not anybody holds a handle.
class ChildProcess {
public:
    // Starts the child with standard input from the null device, in a new session, with
    // every descriptor besides the three standard ones closed. The error is the
    // operating system's description of why the program could not be started (for
    // example "No such file or directory").
    static shell::Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    std::uint32_t pid() const { return pid_; }

    // Ends the process at once, without warning. A process that has already ended is
    // not an error worth reporting, and no other process can be hit.
    shell::Result<void> kill() const;

    // True once the process has ended; never waits.
    bool has_exited() const;

private:
    ChildProcess(int handle, std::uint32_t pid, std::shared_ptr<detail::ChildState> shared)
        : handle_(handle), pid_(pid), shared_(std::move(shared)) {}
    int handle_ = -1;
    std::uint32_t pid_ = 0;
    std::shared_ptr<detail::ChildState> shared_;
};

// The process's own environment, "NAME=value" each.
std::vector<std::string> current_environment();

}  // namespace platform
