#pragma once
// The one way into <windows.h>. Only files of the Windows backends include it, and they
// include this header instead of <windows.h> itself, so every one of them sees the same
// settings: the wide-character (UTF-16) form of each call, no min/max macros, and none of
// the rarely used parts of the API.
//
// <windows.h> defines many of its calls as macros that pick the A or W form
// (MessageBox → MessageBoxW). Those names would silently rename our own types and
// members wherever a backend file also sees a header of ours (shell::MessageBox,
// Window::GetObject …), so the ones that clash with names we use or are likely to use
// are taken back here; a backend calls the W form by its full name. The empty macros
// (near, far, IN, OUT, interface) stay: later system headers are written with them.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10
#endif

#include <windows.h>

#undef MessageBox
#undef CreateWindow
#undef GetObject
#undef CreateFile
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef CreateDirectory
#undef RemoveDirectory
#undef GetMessage
#undef SendMessage
#undef PostMessage
#undef DispatchMessage
#undef LoadIcon
#undef LoadImage
#undef DrawText
#undef GetCurrentTime
#undef CreateEvent
#undef CreateMutex
#undef CreateProcess
#undef GetEnvironmentVariable
#undef SetEnvironmentVariable
#undef GetCommandLine
#undef GetUserName
#undef GetModuleFileName
#undef FormatMessage
#undef RegisterClass
#undef Yield
#undef ERROR
