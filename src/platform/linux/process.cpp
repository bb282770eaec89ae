#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/descriptors.hpp"

extern char** environ;

namespace platform {
namespace {

using linux_os::UniqueHandle;
using linux_os::os_text;
using linux_os::pidfd_open;
using linux_os::pidfd_send_signal;

// Moves a descriptor above the three standard ones, so that placing the child's
// standard descriptors can never overwrite one that is still to be placed.
bool lift_above_standard(UniqueHandle& fd) {
    if (fd.get() > STDERR_FILENO) return true;
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) return false;
    fd.reset(lifted);
    return true;
}

// Everything the child does between fork and exec, prepared beforehand: after fork in a
// threaded process only async-signal-safe calls are allowed, so nothing here allocates.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* working_dir;
    int input_fd;   // -1: keep the parent's standard input
    int output_fd;
    int error_fd;
    int error_pipe;
    int highest_fd;  // for closing descriptors where the kernel cannot mark them at once
};

[[noreturn]] void child_fails(int error_pipe, int err) {
    // The parent reads the number; a short write leaves it with "exec succeeded", which
    // cannot happen for four bytes on a fresh pipe.
    (void)!::write(error_pipe, &err, sizeof err);
    ::_exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
    linux_os::reset_signals();

    if (::setsid() < 0) child_fails(plan.error_pipe, errno);
    if (plan.input_fd >= 0 && ::dup2(plan.input_fd, STDIN_FILENO) < 0) child_fails(plan.error_pipe, errno);
    if (::dup2(plan.output_fd, STDOUT_FILENO) < 0) child_fails(plan.error_pipe, errno);
    if (::dup2(plan.error_fd, STDERR_FILENO) < 0) child_fails(plan.error_pipe, errno);
    if (::chdir(plan.working_dir) < 0) child_fails(plan.error_pipe, errno);
    // Descriptors the parent opened elsewhere (windows, sockets, other children's pipes)
    // must not leak into the child. Marking them close-on-exec keeps the error pipe
    // usable until the exec itself closes it.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd <= plan.highest_fd; ++fd)
            if (fd != plan.error_pipe) ::close(fd);
    }
    ::execve(plan.program, plan.argv, plan.envp);
    child_fails(plan.error_pipe, errno);
}

}  // namespace

struct detail::ChildState {
    std::atomic<bool> reaped{false};
    std::mutex mutex;
    std::condition_variable ended;
    int status = 0;  // exit code, or 128 + signal
};

namespace {

// Waits for one child to end and collects its exit status, so that it never lingers as a
// zombie. It owns a duplicate of the child's handle: the holder may close its own at
// any time.
void reap(std::shared_ptr<detail::ChildState> shared, std::future<int> handover) {
    UniqueHandle handle(handover.get());
    if (handle.get() < 0) return;
    siginfo_t info{};
    int result;
    while ((result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle.get()), &info, WEXITED)) != 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard lock(shared->mutex);
        if (result != 0)
            shared->status = 128 + SIGKILL;  // cannot happen for our own child; never report it as success
        else
            shared->status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        shared->reaped = true;
    }
    shared->ended.notify_all();
}

// Makes a pipe whose ends are both above the standard descriptors and closed on exec.
base::Result<void> make_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(os_text(errno));
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    if (!lift_above_standard(read_end) || !lift_above_standard(write_end)) return base::fail(os_text(errno));
    return {};
}

}  // namespace

base::Result<OutputFile> OutputFile::open_append(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a pipe without a reader from holding the open; it is cleared so
    // the child writes to the file normally.
    UniqueHandle fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.get() < 0) return base::fail("cannot open " + path.string() + ": " + os_text(errno));
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return base::fail("cannot prepare " + path.string() + ": " + os_text(errno));
    return OutputFile(std::move(fd));
}

base::Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    std::string program = options.program.string();
    std::string working_dir = options.working_dir.string();
    std::vector<std::string> arg_texts;
    arg_texts.reserve(options.args.size() + 1);
    arg_texts.push_back(program);
    arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : arg_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts = options.environment;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    UniqueHandle null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0 || !lift_above_standard(null_fd)) return base::fail(os_text(errno));
    // The child's standard output and error: two pipes, or one file (or the null device)
    // for both.
    UniqueHandle output_read, output_write, error_read_end, error_write_end;
    if (options.pipe_output) {
        ZEL_TRY(make_pipe(output_read, output_write));
        ZEL_TRY(make_pipe(error_read_end, error_write_end));
    } else {
        output_write.reset(::fcntl(options.output ? options.output->native() : null_fd.get(), F_DUPFD_CLOEXEC,
                                   STDERR_FILENO + 1));
        if (output_write.get() < 0) return base::fail(os_text(errno));
    }
    UniqueHandle error_read, error_write;  // tells the parent why the exec failed
    ZEL_TRY(make_pipe(error_read, error_write));

    long open_max = ::sysconf(_SC_OPEN_MAX);
    ChildPlan plan{
        .program = program.c_str(),
        .argv = argv.data(),
        .envp = envp.data(),
        .working_dir = working_dir.c_str(),
        .input_fd = options.inherit_input ? -1 : null_fd.get(),
        .output_fd = output_write.get(),
        .error_fd = options.pipe_output ? (options.discard_error ? null_fd.get() : error_write_end.get())
                                        : output_write.get(),
        .error_pipe = error_write.get(),
        .highest_fd = open_max > 0 && open_max < 65536 ? int(open_max) - 1 : 65535,
    };

    // The reaper exists before the child does, so no child is ever started that nobody
    // will collect.
    auto shared = std::make_shared<detail::ChildState>();
    std::promise<int> handover;
    try {
        std::thread(reap, shared, handover.get_future()).detach();
    } catch (const std::system_error& e) {
        return base::fail(os_text(e.code().value()));
    }

    // Signals stay blocked across fork so that no handler of ours runs in the child
    // before it has reset them.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    error_write.reset();
    output_write.reset();
    error_write_end.reset();
    if (pid < 0) {
        handover.set_value(-1);
        return base::fail(os_text(fork_error));
    }

    // Until it is reaped the child keeps its id, so opening a handle by id is exact here.
    UniqueHandle handle(pidfd_open(pid, 0));
    int open_error = errno;
    int exec_error = 0;
    for (;;) {
        ssize_t n = ::read(error_read.get(), &exec_error, sizeof exec_error);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof exec_error)) exec_error = 0;  // closed by a successful exec
        break;
    }
    if (handle.get() < 0) {
        // Still unreaped, so the id names our child; collect it here since the reaper
        // has no handle to wait on.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        handover.set_value(-1);
        return base::fail(os_text(exec_error ? exec_error : open_error));
    }
    int reaper_handle = ::fcntl(handle.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (reaper_handle < 0) {
        int dup_error = errno;
        pidfd_send_signal(handle.get(), SIGKILL, nullptr, 0);
        handover.set_value(handle.release());
        return base::fail(os_text(exec_error ? exec_error : dup_error));
    }
    handover.set_value(reaper_handle);
    if (exec_error) return base::fail(os_text(exec_error));  // the reaper collects the failed child
    ChildProcess child(std::move(handle), static_cast<std::uint32_t>(pid), std::move(shared));
    if (options.pipe_output) {
        child.output_ = ReadPipe(std::move(output_read));
        if (!options.discard_error) child.error_ = ReadPipe(std::move(error_read_end));
    }
    return child;
}

base::Result<std::size_t> ReadPipe::read(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return base::fail(os_text(errno));
    }
}

base::Result<std::optional<std::size_t>> ReadPipe::read_until(std::span<char> buffer,
                                                              std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wanted{.fd = fd_.get(), .events = POLLIN, .revents = 0};
        int ready = ::poll(&wanted, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) return base::fail(os_text(errno));
        if (ready > 0) break;
    }
    auto n = read(buffer);
    if (!n) return base::failure_of(n);
    return std::optional<std::size_t>(*n);
}

int ChildProcess::wait() const {
    if (!shared_) return 128 + SIGKILL;
    std::unique_lock lock(shared_->mutex);
    shared_->ended.wait(lock, [&] { return shared_->reaped.load(); });
    return shared_->status;
}

std::optional<ReadPipe> ChildProcess::take_output() { return std::exchange(output_, std::nullopt); }
std::optional<ReadPipe> ChildProcess::take_error() { return std::exchange(error_, std::nullopt); }

base::Result<void> ChildProcess::kill() const {
    if (handle_.get() < 0) return base::fail("no process");
    if (pidfd_send_signal(handle_.get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) return base::fail(os_text(errno));
    return {};
}

base::Result<void> ChildProcess::kill_group() const {
    if (handle_.get() < 0) return base::fail("no process");
    // While any process of the group is left the kernel gives its number to no new
    // process, so the group named by the child's id is still the child's; once none is
    // left the signal finds nobody (short of the id wrapping around meanwhile).
    if (::kill(-static_cast<pid_t>(pid_), SIGKILL) != 0 && errno != ESRCH) return base::fail(os_text(errno));
    return kill();
}

bool ChildProcess::has_exited() const {
    if (!shared_ || shared_->reaped) return true;
    // WNOWAIT leaves the collecting to the reaper; this only looks.
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handle_.get()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;  // already collected
    return info.si_pid != 0;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
    return out;
}

base::Error replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // Marked rather than closed, so that a failed exec leaves the process whole; a
    // successful one closes them all.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        return base::Error{"cannot prepare the descriptors: " + os_text(errno)};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return base::Error{"cannot start " + program.string() + ": " + std::strerror(errno)};
}

}  // namespace platform
