#pragma once
// File descriptors and process handles as the Linux implementations use them: an owner
// that closes (the platform's own), the process-handle system calls, and the system's
// words for an error number.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/unique_handle.hpp"

namespace platform::linux_os {

using platform::UniqueHandle;

// The C library's declarations of these two lack C linkage in C++ on the systems we build
// for, so they are reached through the system call itself.
inline int pidfd_open(pid_t pid, unsigned int flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
inline int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned int flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

// A child starts with every signal at its default and none blocked: the parent's handlers
// and mask are its own business.
inline void reset_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(sig, &action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and reserved signals
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

inline std::string os_text(int err) { return std::system_category().message(err); }

}  // namespace platform::linux_os
