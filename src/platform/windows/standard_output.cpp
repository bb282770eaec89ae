#include "platform/standard_output.hpp"

#include <cstdio>
#include <string>

namespace platform {

void write_standard_output_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // The C runtime's own stream lock, as flockfile is on Linux: one line is one write.
    _lock_file(stdout);
    // A failed write (no output, closed pipe, full disk) is dropped here on purpose: the
    // caller's answer does not depend on it. The error flag is cleared so a later write
    // to an output that came back is not refused.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        std::clearerr(stdout);
    _unlock_file(stdout);
}

// Windows has no signal for a pipe whose reader has gone: the write fails with an error
// and the process goes on, which is already what is wanted.
void ignore_broken_pipes() {}

}  // namespace platform
