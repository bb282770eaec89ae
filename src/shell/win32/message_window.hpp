#pragma once
// The application's hidden window: never shown, it is where the message loop delivers what
// is not for a web window. Work posted from other threads, the tray icon's notifications,
// the hand-over from a later start (WM_COPYDATA) and the desktop's broadcasts (such as
// Explorer's TaskbarCreated) all arrive here. It is a hidden top-level window rather than a
// message-only one, because message-only windows receive no broadcasts and cannot be found
// by another process with FindWindowW.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/win32.hpp"
#include "shell/error.hpp"

namespace shell::detail {

// Messages of our own on the hidden window.
inline constexpr UINT run_posted_work_message = WM_APP + 1;
inline constexpr UINT quit_message = WM_APP + 2;
inline constexpr UINT tray_message = WM_APP + 3;

// The window class of an application's hidden window, made from its identifier, so that a
// later start of the same application finds the running one's window and nothing else.
std::wstring message_window_class(std::string_view app_id);

// Makes the hidden window, once, on the main thread; its title is the identifier.
Result<void> create_message_window(std::string_view app_id);

// The hidden window, or null before create_message_window. Any thread.
HWND message_window();

// Answers `message` on the hidden window: the handler returns the message's result, or
// nullopt to leave it to the next handler and then the default handling. Main thread.
using MessageHandler = std::function<std::optional<LRESULT>(WPARAM, LPARAM)>;
void on_message(UINT message, MessageHandler handler);

// Runs the posted work queued so far (main_thread.cpp). Main thread.
void run_posted_work();

}  // namespace shell::detail
