// Linux makes symbolic links for anyone: a failure here is the test's, never a reason to
// leave cases out.
#include "support/symbolic_link.hpp"

namespace test_support {

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::filesystem::create_symlink(target, link);
    return true;
}

}  // namespace test_support
