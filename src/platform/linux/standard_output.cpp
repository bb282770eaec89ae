#include "platform/standard_output.hpp"

#include <csignal>
#include <cstdio>
#include <string>

namespace platform {

void write_standard_output_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    flockfile(stdout);
    // A failed write (no output, closed pipe, full disk) is dropped here on purpose: the
    // caller's answer does not depend on it. The error flag is cleared so a later write
    // to an output that came back is not refused.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        std::clearerr(stdout);
    funlockfile(stdout);
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
