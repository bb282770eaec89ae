#include "platform/utf8_path.hpp"

namespace platform {

// A Linux file name is bytes, and the application's strings are UTF-8 already: both ways
// the bytes pass unchanged, including names that are not UTF-8.
std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
