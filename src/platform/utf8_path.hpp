#pragma once
// Paths to and from UTF-8 text, the encoding of every string the application holds
// (configuration, JSON, the page's arguments). A path is never built from a narrow string
// or read back into one by the standard library's own conversions: on Windows those
// assume the active code page, so a Vietnamese file name would come out mangled.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The path named by `utf8`. Ill-formed UTF-8 cannot name a file on Windows: each
// ill-formed part becomes U+FFFD there. On Linux the bytes are the name as they are.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text. On Windows a name that is not valid UTF-16 (an unpaired
// surrogate) has U+FFFD in that place; on Linux the name's bytes are returned as they are.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace platform
