#pragma once
// One command call as its handler sees it.
#include <map>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace zel {

struct Call {
    shell::AppHandle app;
    std::string body;                            // JSON arguments, or raw bytes
    std::map<std::string, std::string> headers;  // the call's "x-" headers
    std::string origin;                          // the calling page's origin
    bool json = true;                            // body holds JSON arguments, not bytes
    std::optional<shell::FileBody> body_file;    // large bytes in a file instead of `body`
};

}  // namespace zel
