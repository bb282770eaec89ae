#pragma once
// Failures of Windows calls as the program reports them: the system's own sentence for the
// error code (FormatMessageW, in UTF-8), after what we were doing. Every Windows backend
// turns a failed call into a Result through these, so the texts have one shape.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/windows/win32.hpp"

namespace platform::windows {

// The system's sentence for a Win32 error code or an HRESULT, without the line break the
// system puts after it; "error 0x…" for a code the system has no sentence for.
std::string system_text(DWORD code);

// `what`, ": " and the system's sentence for `code`; the sentence alone when `what` is
// empty, for the callers whose contract is to pass the system's own text on unchanged.
std::unexpected<base::Error> failure(std::string_view what, DWORD code);
// The same for the calling thread's last error (GetLastError), read at once.
std::unexpected<base::Error> last_error(std::string_view what);
// The wrapper for the calls that report success as a BOOL and the reason through
// GetLastError.
base::Result<void> check(BOOL succeeded, std::string_view what);
// The wrapper for calls that answer an HRESULT.
base::Result<void> check_hresult(HRESULT result, std::string_view what);

}  // namespace platform::windows
