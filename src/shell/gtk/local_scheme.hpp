#pragma once
// Serves the built-in pages at the shell's own scheme, e.g. app://localhost/index.html.
#include <webkit/webkit.h>

#include <span>
#include <string>

#include "shell/embedded.hpp"

namespace shell::detail {

void register_local_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> pages, const std::string& scheme);

}  // namespace shell::detail
