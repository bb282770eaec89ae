#pragma once
// What the command line asks of the program before anything else starts: the arguments
// that only want an answer, and the ones the program does not know.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel {

enum class MessageLanguage { english, vietnamese };

// The language of the user's messages, from the locale variables: Vietnamese under a
// Vietnamese locale, English under any other or none.
MessageLanguage message_language();

struct CommandLineAnswer {
    std::string text;
    // 0: the text answers `--version` or `--help` and goes to standard output. Otherwise
    // the command line holds an option the program does not know; the text, for standard
    // error, says so.
    int exit_code = 0;
};

// Exit code of a command line the program cannot follow.
inline constexpr int usage_exit_code = 2;

// The answer to the arguments after the program path, or nothing when the application is
// to start. They are read in order and the first that settles it wins: `--version`,
// `--help` (or `-h`), or an option other than `--an` (anything else that begins with '-').
// Arguments that do not begin with '-', such as deep links, are left to the application.
std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string_view> args, MessageLanguage language);

}  // namespace zel
