#pragma once
// The processes running on the machine that this user may see, and ending one of them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

struct ProcessInfo {
    std::uint32_t pid = 0;
    // The executable file the process runs, as the system resolved it when the program was
    // started: unlike the process's name and its first argument, which the process picks
    // itself, it shows what the program is. Empty when it cannot be read (a process of
    // another user, or one that has ended).
    std::filesystem::path executable;
    std::vector<std::string> args;  // the command line, program first
};

// Every process whose details could be read; processes that end meanwhile are skipped.
std::vector<ProcessInfo> list_processes();

// Ends the process at once, provided it is still the one described: a process that has
// ended, or whose id now belongs to another executable or command line, is left alone and
// reported.
base::Result<void> kill_process(const ProcessInfo& process);

}  // namespace platform
