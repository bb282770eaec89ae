#pragma once
// Serves the built-in pages at the shell's own scheme, e.g. app://localhost/index.html,
// through the view's WebResourceRequested event (the scheme is registered with the
// environment, environment.cpp).
#include <span>

#include "shell/embedded.hpp"
#include "shell/error.hpp"
#include "shell/win32/com.hpp"

namespace shell::detail::win32 {

// Takes the requests of `view` for the built-in pages. Main thread.
Result<void> attach_local_scheme(ICoreWebView2Environment* environment, ICoreWebView2* view,
                                 std::span<const EmbeddedFile> pages);

}  // namespace shell::detail::win32
