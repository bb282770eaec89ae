/*
 * Gives the shell's argument decoder an error suffix naming the command.
 */
#include "commands/arguments.hpp"

namespace zel {

Arguments::Arguments(std::string_view command, std::string_view body)
    : shell::Arguments(body, " for command `" + std::string(command) + "`") {}

}  // namespace zel
