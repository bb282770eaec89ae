#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <charconv>
#include <memory>
#include <optional>

#include "platform/files.hpp"
#include "platform/linux/descriptors.hpp"

namespace platform {
namespace {

std::optional<std::uint32_t> parse_pid(std::string_view name) {
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc{} || end != name.data() + name.size() || pid == 0) return std::nullopt;
    return pid;
}

// The arguments from /proc/PID/cmdline: NUL-terminated pieces. Kernel threads and
// processes that have ended have none.
std::optional<std::vector<std::string>> read_args(std::uint32_t pid) {
    auto bytes = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (!bytes || bytes->empty()) return std::nullopt;
    std::vector<std::string> args;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return args;
}

// Where /proc/PID/exe leads. The kernel adds " (deleted)" when the file has since been
// removed or replaced, as an update of the runtime does under a running program; the name
// the program was started from is what tells what it is.
std::filesystem::path read_executable(std::uint32_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return {};
    std::string text = target.native();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return text;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return out;
    while (auto* entry = ::readdir(dir.get())) {
        auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        auto args = read_args(*pid);
        if (!args) continue;
        out.push_back({*pid, read_executable(*pid), std::move(*args)});
    }
    return out;
}

base::Result<void> kill_process(const ProcessInfo& process) {
    // A handle first, then the check: if the id was taken by another process before the
    // handle was opened, the check sees that process and refuses; if the described
    // process ends after it, the handle still names that ended process and the signal
    // reaches nobody else.
    linux_os::UniqueHandle handle(linux_os::pidfd_open(static_cast<pid_t>(process.pid), 0));
    if (handle.get() < 0) return base::fail(linux_os::os_text(errno));
    // The executable as well as the command line: a process that has started another
    // program under the same id since it was listed is no longer the one judged.
    auto args = read_args(process.pid);
    if (!args || *args != process.args || read_executable(process.pid) != process.executable)
        return base::fail("the process is no longer the one that was listed");
    if (linux_os::pidfd_send_signal(handle.get(), SIGKILL, nullptr, 0) != 0) return base::fail(linux_os::os_text(errno));
    return {};
}

}  // namespace platform
