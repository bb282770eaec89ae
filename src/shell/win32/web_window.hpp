#pragma once
// The main window on Windows: a top-level window holding one WebView2 web view. The
// backend makes every window through this function.
#include <memory>

#include "platform/windows/win32.hpp"
#include "shell/app_core.hpp"
#include "shell/window.hpp"

namespace shell::detail {

Result<std::unique_ptr<Window>> create_web_window(AppCore& core, WindowOptions options);

// The top-level window handle of a window made by create_web_window, for what a window
// owns (a dialog, the save chooser); null for any other Window. Main thread.
HWND native_window(const Window& window);

}  // namespace shell::detail
