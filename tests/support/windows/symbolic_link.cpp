// The standard library of this compiler makes no symbolic links on Windows, so the system's
// own call makes them. A link to a folder says so when it is made; a missing target is
// taken for a file.
#include "support/symbolic_link.hpp"

#include <windows.h>

namespace test_support {

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ignored;
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (std::filesystem::is_directory(target, ignored)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    // Wine answers success and makes nothing; Windows without the right refuses: either
    // way there is no link, which is all the caller needs to know.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace test_support
