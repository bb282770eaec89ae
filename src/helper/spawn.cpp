#include "helper/spawn.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "helper/node.hpp"
#include "helper/probe.hpp"
#include "platform/files.hpp"

namespace zel {
namespace {

// Past this size the log is set aside when the helper is next started.
constexpr std::uintmax_t helper_log_limit = 10 * 1024 * 1024;

// Keeps a log that grew past the limit as "helper.log.1", replacing an older one, so the
// helper starts a new file and the two together stay bounded. Below the limit the log is
// left alone and every start appends to it. A log that cannot be measured or moved is
// appended to as before: losing the helper's output would be worse than a large file.
void set_aside_large_log(const std::filesystem::path& log) {
    std::error_code ec;
    auto size = std::filesystem::file_size(log, ec);
    if (ec || size <= helper_log_limit) return;
    (void)platform::rename_file(log, std::filesystem::path(log) += ".1");
}

// The helper log, or nothing: without a log folder or a log file the helper still runs,
// its output then goes to the null device.
std::optional<platform::OutputFile> open_helper_log(const HelperPaths& paths) {
    if (!paths.log_dir) return std::nullopt;
    // A folder that cannot be created shows up as a failed open just below.
    (void)platform::create_directories(*paths.log_dir);
    set_aside_large_log(*paths.log_dir / "helper.log");
    auto log = platform::OutputFile::open_append(*paths.log_dir / "helper.log");
    if (!log) return std::nullopt;
    return std::move(*log);
}

shell::Result<void> start_helper_process(HelperProc& proc, const HelperPaths& paths) {
    if (find_running_helper()) return {};
    auto home = helper_home(paths);
    if (!home) return shell::fail("Không tìm thấy thư mục dữ liệu của app");
    if (!helper_installed(paths)) return shell::fail("Chưa cài ZEL Helper trong app");
    auto node = find_node(paths);
    if (!node) return shell::fail("Không tìm thấy Node.js");
    auto log = open_helper_log(paths);

    auto child = platform::ChildProcess::spawn({
        .program = *node,
        .args = {"helper/index.mjs"},
        .working_dir = *home,
        .environment = child_environment(child_path_list(*node, paths),
                                         {"ZEL_HELPER_MANAGED=" + std::string(helper_manager_marker),
                                          "ZEL_HELPER_SUPERVISED=0"}),
        .output = log ? &*log : nullptr,
    });
    if (!child) return shell::fail("Không bật được ZEL Helper: " + child.error().message);

    std::uint32_t pid = child->pid();
    std::lock_guard lock(proc.mutex);
    // An earlier record is closed by the assignment; its process keeps running.
    proc.child = ChildRecord{std::move(*child), pid};
    return {};
}

}  // namespace

HelperProc& helper_proc(const shell::AppHandle& app) {
    app.emplace<HelperProc>();  // refused, and harmless, when the assembly registered it
    return *app.state<HelperProc>();
}

shell::Result<void> spawn_helper(HelperProc& proc, const HelperPaths& paths) {
    return proc.spawning.run([&] { return start_helper_process(proc, paths); });
}

shell::Result<void> spawn_helper(const shell::AppHandle& app) {
    return spawn_helper(helper_proc(app), helper_paths(app));
}

void stop_helper(HelperProc& proc) {
    helper_keep_flag = false;
    std::lock_guard lock(proc.mutex);
    auto record = std::exchange(proc.child, std::nullopt);
    // A process that cannot be ended has ended already or is not ours to end; either way
    // there is nothing left to do. Its handle closes with the record, without waiting.
    if (record) (void)record->process.kill();
}

void stop_helper(const shell::AppHandle& app) { stop_helper(helper_proc(app)); }

void supervise_helper(HelperProc& proc, const HelperPaths& paths, SupervisorTiming timing, std::stop_token stop) {
    std::mutex sleep_mutex;
    std::condition_variable_any sleeper;
    int misses = 0;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(sleep_mutex);
            (void)sleeper.wait_for(lock, stop, timing.period, [] { return false; });
        }
        if (stop.stop_requested()) return;
        bool restart = supervision_step(misses, helper_keep_flag.load(), helper_installing_flag.load(),
                                        timing.misses_before_restart,
                                        [] { return find_running_helper().has_value(); });
        if (!restart || stop.stop_requested()) continue;
        {
            // The silent process is let go, not ended: it may still come back, and a
            // helper the user started by hand must never be killed by us.
            std::lock_guard lock(proc.mutex);
            if (proc.child) (void)proc.child->process.has_exited();
            proc.child.reset();
        }
        // Background work: the next period tries again, so the error is dropped here.
        (void)spawn_helper(proc, paths);
    }
}

void start_silent_helper(HelperProc& proc, const HelperPaths& paths) {
    // The cheap file check first: without an installed helper there is nothing to start,
    // and the probe (which loads the HTTP and TLS libraries) is not needed at all.
    if (!helper_installed(paths) || find_running_helper()) return;
    helper_keep_flag = true;
    // Start-up carries on without a helper; the supervisor tries again later.
    (void)spawn_helper(proc, paths);
}

void helper_startup(const shell::AppHandle& app) {
    auto paths = helper_paths(app);
    HelperProc& proc = helper_proc(app);
    start_silent_helper(proc, paths);
    try {
        // The handle copy keeps the application's state alive for the thread's life.
        std::thread([app, paths] { supervise_helper(helper_proc(app), paths); }).detach();
    } catch (const std::system_error& e) {
        // Without a supervisor the helper is merely not restarted; the application
        // works on, so this is reported and not treated as fatal.
        std::fprintf(stderr, "cannot start the helper supervisor: %s\n", e.what());
    }
}

}  // namespace zel
