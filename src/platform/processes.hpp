#pragma once
// The processes running on the machine that this user may see, and ending one of them.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/error.hpp"

namespace platform {

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;               // the executable's short name as the system keeps it
    std::vector<std::string> args;  // the command line, program first
};

// Every process whose details could be read; processes that end meanwhile are skipped.
std::vector<ProcessInfo> list_processes();

// Ends the process at once, provided it is still the one described: a process that has
// ended, or whose id now belongs to another command line, is left alone and reported.
shell::Result<void> kill_process(const ProcessInfo& process);

}  // namespace platform
