/*
 * Turns a Windows error code into readable text and wraps it as the failure side of a Result.
 * check and last_error take the code from the calling thread, check_hresult passes the HRESULT
 * itself, and both routes end in failure, which asks system_text for the sentence.
 */
#include "platform/windows/system_error.hpp"

#include <cstdio>

#include "platform/windows/wide.hpp"

namespace platform::windows {

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system's language, not a fixed one: the text is shown to the user as it is.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When FormatMessageW finds no sentence it returns 0 and buffer stays null, so wide is empty
    // and the numeric form below is used, such as "error 0x00000005" for code 5.
    std::wstring wide(buffer ? buffer : L"", n);
    if (buffer) ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
    if (auto text = to_utf8(wide); text && !text->empty()) return *text;
    char number[32];
    std::snprintf(number, sizeof number, "error 0x%08lX", static_cast<unsigned long>(code));
    return number;
}

std::unexpected<base::Error> failure(std::string_view what, DWORD code) {
    if (what.empty()) return base::fail(system_text(code));
    return base::fail(std::string(what) + ": " + system_text(code));
}

std::unexpected<base::Error> last_error(std::string_view what) { return failure(what, ::GetLastError()); }

base::Result<void> check(BOOL succeeded, std::string_view what) {
    if (!succeeded) return last_error(what);
    return {};
}

base::Result<void> check_hresult(HRESULT result, std::string_view what) {
    if (FAILED(result)) return failure(what, static_cast<DWORD>(result));
    return {};
}

}  // namespace platform::windows
