// Standard output on Windows: the process's output handle, written directly, so the
// bytes go out as they are (no text-mode line-break translation) and a line is one write.
#include "platform/standard_output.hpp"

#include <mutex>
#include <string>

#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace platform {

void write_standard_output_line(std::string_view line) {
    static std::mutex lock;
    std::string text(line);
    text.push_back('\n');
    std::lock_guard guard(lock);
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    // A console shows UTF-16 whatever its code page; a pipe or a file gets the UTF-8
    // bytes. A failed write (closed pipe, full disk) is dropped: the caller's answer does
    // not depend on it.
    DWORD mode = 0;
    if (::GetConsoleMode(output, &mode)) {
        if (auto wide = windows::to_wide(text)) {
            DWORD written = 0;
            ::WriteConsoleW(output, wide->data(), static_cast<DWORD>(wide->size()), &written, nullptr);
            return;
        }
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!::WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
        rest.remove_prefix(written);
    }
}

// Windows has no signal for a pipe whose reader has gone: the write fails with
// ERROR_NO_DATA, and the process carries on.
void ignore_broken_pipes() {}

}  // namespace platform
