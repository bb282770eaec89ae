/*
 * Finds an embedded file by its exact path, inflates it into a buffer of the recorded size and
 * pairs it with a MIME type. Nothing is cached: each load inflates again.
 */
#include "shell/embedded.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // The comparison is case-sensitive, so ".PNG" gets the fallback type.
    for (auto [ext, type] : types)
        if (path.ends_with(ext)) return type;
    return "application/octet-stream";
}

Result<Page> load_page(std::span<const EmbeddedFile> files, std::string_view path) {
    auto it = std::ranges::find(files, path, &EmbeddedFile::path);
    if (it == files.end()) return fail("no built-in page " + std::string(path));
    std::string body(it->size, '\0');
    uLongf size = static_cast<uLongf>(body.size());
    // `size` goes in as the buffer's capacity and comes back as the bytes written. A longer stream
    // makes uncompress fail; a shorter one is caught by the comparison.
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size, it->packed.data(),
                   static_cast<uLong>(it->packed.size())) != Z_OK ||
        size != body.size())
        return fail("built-in page " + std::string(path) + " is damaged");
    return Page{std::move(body), mime_type_for(path)};
}

}  // namespace shell
