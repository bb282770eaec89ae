#pragma once
// Files compiled into the executable in compressed form (see tools/embed.cpp) and the
// lookup that serves them uncompressed.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

struct EmbeddedFile {
    std::string_view path;                   // URL path, starting with '/'
    std::span<const unsigned char> packed;   // zlib stream
    std::size_t size;                        // length once inflated
};

struct Page {
    std::string body;
    std::string_view mime_type;
};

// Finds `path` among `files` and inflates it; an unknown path is an error.
Result<Page> load_page(std::span<const EmbeddedFile> files, std::string_view path);

// MIME type chosen by the file name's extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace shell
