#pragma once
// On Windows, Asio and libcurl include <windows.h> themselves, and its macros that pick
// the A or W form of a call (MessageBox → MessageBoxA) would rename our own names in
// whichever file sees them: a type declared before the library's include and used after
// it would no longer match. A header that declares such a name includes this one, which
// brings <windows.h> in first through platform/windows/win32.hpp, where those macros are
// taken back; a later inclusion by a library then changes nothing. On Linux it is empty.
#ifdef _WIN32
#include "platform/windows/win32.hpp"
#endif
