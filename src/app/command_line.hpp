#pragma once
// What the command line asks of the program before anything else starts: the arguments
// that only want an answer on standard output.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel {

// The text to print for `--version` or `--help` (whichever comes first among the
// arguments after the program path), or nothing when the application is to start. Any
// other argument, `--an` and deep links included, is left to the running application.
std::optional<std::string> command_line_answer(std::span<const std::string_view> args);

}  // namespace zel
