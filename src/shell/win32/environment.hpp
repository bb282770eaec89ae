#pragma once
// The web engine's environment: one per process, shared by every window. It starts the
// engine's browser process with the user data folder (cookies, storage, caches) under the
// local application data folder, and registers the application's two schemes, the
// bridge's and the built-in pages', which must be known before the environment exists.
#include "shell/error.hpp"
#include "shell/win32/com.hpp"

namespace shell::detail {

struct AppCore;

namespace win32 {

// The environment, made on the first call (on the main thread, which runs the message
// loop meanwhile, as the engine answers through it) and the same one afterwards. Fails
// with the loader's reason when no WebView2 runtime is installed.
Result<ComPtr<ICoreWebView2Environment>> web_environment(AppCore& core);

// Runs the calling thread's message loop until `done` turns true. Answers false when the
// loop ended first (WM_QUIT, which is posted again for the outer loop to see).
bool pump_until(const bool& done);

}  // namespace win32
}  // namespace shell::detail
