#pragma once
// A command's named arguments: the shell's decoder, with failures that name the command
// ("invalid argument `KEY` for command `NAME`: WHY").
#include <string>
#include <string_view>

#include "shell/bridge/arguments.hpp"

namespace zel {

class Arguments : public shell::Arguments {
public:
    // `body` is the call's JSON text.
    Arguments(std::string_view command, std::string_view body);
};

}  // namespace zel
