#include "platform/unique_handle.hpp"

#include "platform/windows/win32.hpp"

namespace platform {

void close_handle(NativeHandle handle) { ::CloseHandle(static_cast<HANDLE>(handle)); }

}  // namespace platform
