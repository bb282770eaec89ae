#pragma once
// The one way into the Windows headers. Every Windows backend file includes this instead
// of <windows.h>, so the system's macros are tamed in one place: no min/max macros to
// break std::min, only the lean part of the headers, the wide ("W") forms of every call,
// Windows 10 as the oldest system, and none of the macros whose names clash with our own
// (a window shell's MessageBox, a file's DeleteFile, and so on).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif

#include <windows.h>

#undef MessageBox
#undef CreateWindow
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef GetMessage
#undef SendMessage
#undef PostMessage
#undef LoadString
#undef GetObject
#undef CreateProcess
#undef CreateDirectory
#undef RemoveDirectory
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef GetEnvironmentVariable
#undef SetEnvironmentVariable
#undef RegisterClass
#undef near
#undef far
#undef ERROR
