#pragma once
// Whether the machine has a WebView2 runtime, which every web view needs: it is installed
// apart from the application (by Windows itself, or by the runtime's own installer), so
// the application asks before it makes its first window.
#include <optional>
#include <string>

#include "shell/error.hpp"

namespace shell::detail {

// The installed runtime's version, nullopt when none is installed; a failure when the
// loader could not tell.
Result<std::optional<std::string>> webview2_runtime_version();

// What the person is told when there is none, in the words of the other start-up
// failures: "không chạy được <product>: …".
std::string missing_runtime_text(std::string_view product_name);

}  // namespace shell::detail
