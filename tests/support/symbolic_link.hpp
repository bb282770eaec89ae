#pragma once
// Symbolic links for tests that check a link is never followed. Each system has its file
// (support/<system>/symbolic_link.cpp): Linux makes them for anyone; Windows only with
// developer mode or a right, and wine answers success and makes none.
#include <filesystem>

namespace test_support {

// Makes `link` point at `target` (a file or a folder, which need not exist on Linux).
// False when this system makes no symbolic links for this user; any other failure ends
// the test with an exception, as the standard library's own calls do.
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace test_support
