#include "helper/legacy.hpp"

#include <cstdio>

#include "platform/folders.hpp"
#include "base/wildcard.hpp"

namespace zel {
namespace {

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line += ' ';
        line += arg;
    }
    return line;
}

}  // namespace

bool is_legacy_helper_process(const platform::ProcessInfo& process) {
    // The executable file, not the process's name or first argument: those a process sets
    // itself, and a shell or another interpreter started as "node" is not the helper.
    const auto file = process.executable.filename();
    bool node = file == "node" || file == "nodejs";
    return node && base::wildcard_match(legacy_helper_pattern, joined(process.args), base::LetterCase::ignore_ascii);
}

void cleanup_legacy_helper(const std::optional<std::filesystem::path>& autostart_dir) {
    if (autostart_dir) {
        // rename(2) replaces a retired entry left by an earlier migration; a missing
        // entry (the usual case after the first migration) is not worth reporting.
        auto from = *autostart_dir / legacy_autostart_name;
        auto to = *autostart_dir / retired_autostart_name;
        (void)std::rename(from.c_str(), to.c_str());
    }
    for (const auto& process : platform::list_processes())
        if (is_legacy_helper_process(process))
            (void)platform::kill_process(process);  // ended meanwhile, or not ours to end: nothing to do
}

std::optional<std::filesystem::path> user_autostart_dir() {
    auto config = platform::user_config_dir();
    if (!config) return std::nullopt;
    return *config / "autostart";
}

}  // namespace zel
