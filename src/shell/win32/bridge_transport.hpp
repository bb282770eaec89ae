#pragma once
// The bridge's transport on WebView2: pages POST to the bridge's custom scheme; the engine
// hands each request, from the top-level document and every frame, to the view's
// WebResourceRequested event, with the Origin header it set for the calling frame, which
// names the caller. The scheme itself is registered with the environment
// (environment.cpp), before any view exists.
#include <string>

#include "shell/error.hpp"
#include "shell/win32/com.hpp"

namespace shell::detail {

struct AppCore;

inline constexpr const char* bridge_scheme = "ipc";

namespace win32 {

// Takes the bridge's requests of `view`, the web view of the window labelled `window`.
// Answers are made with `environment`. Main thread.
Result<void> attach_bridge_transport(AppCore& core, ICoreWebView2Environment* environment, ICoreWebView2* view,
                                     std::string window);

}  // namespace win32
}  // namespace shell::detail
