#include "helper/legacy.hpp"

#include "base/wildcard.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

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
    bool node = !process.executable.empty() && is_node_file_name(platform::path_to_utf8(process.executable.filename()));
    return node && base::wildcard_match(legacy_helper_pattern, joined(process.args), base::LetterCase::ignore_ascii);
}

void cleanup_legacy_helper(const std::optional<std::filesystem::path>& autostart_dir) {
    if (autostart_dir) {
        // The rename replaces a retired entry left by an earlier migration; a missing
        // entry (the usual case after the first migration) is not worth reporting.
        (void)platform::rename_file(*autostart_dir / platform::path_from_utf8(legacy_autostart_name),
                                    *autostart_dir / platform::path_from_utf8(retired_autostart_name));
    }
    for (const auto& process : platform::list_processes())
        if (is_legacy_helper_process(process))
            (void)platform::kill_process(process);  // ended meanwhile, or not ours to end: nothing to do
}

}  // namespace zel
