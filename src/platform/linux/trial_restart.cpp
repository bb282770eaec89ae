#include "platform/trial_restart.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/descriptors.hpp"

extern char** environ;

namespace platform {
namespace {

using linux_os::UniqueHandle;
using linux_os::os_text;

constexpr std::string_view trial_variable = "ZEL_UPDATE_TRIAL";
// One byte on the report channel: the new version has reached its running state, or the
// exec failed and the installing process has undone the swap itself.
constexpr char started_word = 's';
constexpr char stand_down_word = 'x';

std::atomic<int> trial_fd{-1};

// Everything the watcher needs, prepared before fork: in the child of a threaded process
// only async-signal-safe calls are allowed, so nothing after fork allocates.
struct WatchPlan {
    int report_fd;  // reading end of the report channel
    int target_fd;  // pidfd of the process on trial
    long limit_ms;
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* installed;
    const char* previous;
    const char* failed;
    const char* record;
    const char* version;
    std::size_t version_size;
};

long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Closes every descriptor above the standard three except `a` and `b` (a < b).
void close_all_but(int a, int b) {
    if (a > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, unsigned(a - 1), 0);
    if (b > a + 1) ::close_range(unsigned(a + 1), unsigned(b - 1), 0);
    ::close_range(unsigned(b + 1), ~0U, 0);
}

// True when the process on trial reported its running state (or its installer stood the
// watch down) within the limit.
bool trial_passed(const WatchPlan& plan, bool& target_ended) {
    const long deadline = now_ms() + plan.limit_ms;
    for (;;) {
        long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd wanted[2] = {{.fd = plan.report_fd, .events = POLLIN, .revents = 0},
                            {.fd = plan.target_fd, .events = POLLIN, .revents = 0}};
        int ready = ::poll(wanted, 2, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // The channel first: a version that reported and then ended at once (the person
        // quit) has passed.
        if (wanted[0].revents != 0) {
            char word = 0;
            ssize_t n = ::read(plan.report_fd, &word, 1);
            if (n < 0 && errno == EINTR) continue;
            // The end of the stream without a word means the process let go of the
            // channel without reaching its running state.
            return n == 1 && (word == started_word || word == stand_down_word);
        }
        if (wanted[1].revents != 0) {
            target_ended = true;
            return false;
        }
    }
}

[[noreturn]] void watch(const WatchPlan& plan) {
    bool target_ended = false;
    if (trial_passed(plan, target_ended)) ::_exit(0);
    if (!target_ended) {
        // Hanging, or alive without its channel: it ends before anything is put back, so
        // the single-instance name is free for the version that comes back.
        linux_os::pidfd_send_signal(plan.target_fd, SIGKILL, nullptr, 0);
        pollfd ended{.fd = plan.target_fd, .events = POLLIN, .revents = 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
    }
    // One step puts the previous version back whole; the failed one then moves to a work
    // folder name, which the next start removes.
    if (::renameat2(AT_FDCWD, plan.previous, AT_FDCWD, plan.installed, RENAME_EXCHANGE) != 0) ::_exit(1);
    ::rename(plan.previous, plan.failed);
    int record = ::open(plan.record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (record >= 0) {
        (void)!::write(record, plan.version, plan.version_size);
        ::close(record);
    }
    ::close(plan.report_fd);
    ::close(plan.target_fd);
    linux_os::reset_signals();
    ::execve(plan.program, plan.argv, plan.envp);
    ::_exit(127);
}

struct CStrings {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    char* const* get() {
        pointers.clear();
        for (auto& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

}  // namespace

base::Error restart_on_trial(const TrialRestart& trial) {
    CStrings argv{.texts = trial.args, .pointers = {}};
    // The environment as it is, without any trial of an earlier start; the new version
    // gets the channel's number in addition.
    CStrings plain_env, trial_env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with(trial_variable) && text.substr(trial_variable.size()).starts_with('=')) continue;
        plain_env.texts.emplace_back(text);
    }
    trial_env.texts = plain_env.texts;

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return base::Error{"cannot make the trial channel: " + os_text(errno)};
    UniqueHandle report_read(channel[0]), report_write(channel[1]);
    UniqueHandle self(linux_os::pidfd_open(::getpid(), 0));
    if (self.get() < 0) return base::Error{"cannot watch this process: " + os_text(errno)};
    if (report_write.get() <= STDERR_FILENO) return base::Error{"the standard descriptors are not open"};
    trial_env.texts.push_back(std::string(trial_variable) + "=" + std::to_string(report_write.get()));

    const std::string program = trial.program.string(), installed = trial.installed.string(),
                      previous = trial.previous.string(), failed = trial.failed.string(),
                      record = trial.failed_record.string();
    WatchPlan plan{
        .report_fd = report_read.get(),
        .target_fd = self.get(),
        .limit_ms = long(trial.time_limit.count()) * 1000,
        .program = program.c_str(),
        .argv = argv.get(),
        .envp = plain_env.get(),
        .installed = installed.c_str(),
        .previous = previous.c_str(),
        .failed = failed.c_str(),
        .record = record.c_str(),
        .version = trial.failed_version.data(),
        .version_size = trial.failed_version.size(),
    };
    int low = std::min(plan.report_fd, plan.target_fd), high = std::max(plan.report_fd, plan.target_fd);

    // The watcher is a grandchild: its parent ends at once, so it belongs to no process
    // of ours, and it holds none of our descriptors (the session bus connection above
    // all, whose closing hands the single-instance name to the new version) by the time
    // the exec below happens.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t middle = ::fork();
    if (middle == 0) {
        close_all_but(low, high);
        pid_t watcher = ::fork();
        if (watcher != 0) ::_exit(watcher < 0 ? 1 : 0);
        linux_os::reset_signals();
        watch(plan);
    }
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (middle < 0) return base::Error{"cannot start the watcher: " + os_text(fork_error)};
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    report_read.reset();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::Error{"cannot start the watcher"};

    // Everything above the standard three closes at the exec, the channel excepted.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0 ||
        ::fcntl(report_write.get(), F_SETFD, 0) != 0) {
        int err = errno;
        (void)!::write(report_write.get(), &stand_down_word, 1);
        return base::Error{"cannot prepare the descriptors: " + os_text(err)};
    }
    ::execve(program.c_str(), argv.get(), trial_env.get());
    int exec_error = errno;
    (void)!::write(report_write.get(), &stand_down_word, 1);
    return base::Error{"cannot start " + program + ": " + os_text(exec_error)};
}

void take_restart_trial() {
    const char* text = std::getenv(std::string(trial_variable).c_str());
    if (!text) return;
    std::string_view value(text);
    int fd = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    bool whole = error == std::errc() && end == value.data() + value.size();
    ::unsetenv(std::string(trial_variable).c_str());
    // Only a pipe above the standard descriptors can be the channel; anything else named
    // there is left alone.
    struct stat info {};
    if (!whole || fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    trial_fd = fd;
}

void report_started() {
    int fd = trial_fd.exchange(-1);
    if (fd < 0) return;
    (void)!::write(fd, &started_word, 1);
    ::close(fd);
}

}  // namespace platform
