#pragma once
// A Windows command line is one string that the started program splits itself, by the C
// runtime's rules (those of CommandLineToArgvW). This writes one that splits back into
// exactly the given program and arguments.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::windows {

// One argument as the rules need it: as it is when it holds no space, tab or quote and is
// not empty; else in quotes, with each quote and the backslashes before it, or before the
// closing quote, escaped.
std::wstring quote_argument(std::wstring_view argument);

// The program in quotes, always (its path may hold spaces, never a quote), then each
// argument after a space.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

}  // namespace platform::windows
