#include "platform/unique_handle.hpp"

#include "platform/windows/win32.hpp"

namespace platform {

// The platform's handles on Windows are kernel handles (processes, pipes, files), all
// closed the same way.
void close_handle(NativeHandle handle) { ::CloseHandle(handle); }

}  // namespace platform
