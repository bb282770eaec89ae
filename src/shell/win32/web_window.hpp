#pragma once
// A top-level Win32 window holding one WebView2 web view. The backend makes every window
// of the application through create_web_window.
#include <memory>

#include "platform/windows/win32.hpp"
#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell::detail {

struct AppCore;

// Makes the window and its web view (and, on the first call, the engine's environment),
// loads options.url and shows the window when options.visible. Main thread, which runs
// the message loop while the engine makes the view. Fails when no WebView2 runtime is
// installed, with a message saying so.
Result<std::unique_ptr<shell::Window>> create_web_window(detail::AppCore& core, WindowOptions options);

// The top-level window handle of a window made by create_web_window, for what a window
// owns (a question, the save dialog); null for any other Window. Main thread.
HWND native_window(const Window& window);

}  // namespace shell::detail
