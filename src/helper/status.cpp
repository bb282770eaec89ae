// The three commands that let the page see and steer the helper.
#include <mutex>

#include "base/utf8.hpp"
#include "helper/commands.hpp"
#include "helper/node.hpp"
#include "helper/pair_key.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"
#include "platform/utf8_path.hpp"
#include "runtime/runtime.hpp"

namespace zel {

asio::awaitable<Answer> helper_status_command(Call call) {
    auto& app = call.app;
    // A probe that failed as a task counts as no helper answering.
    auto probe = [] { return find_running_helper(); };
    auto probed = co_await app.runtime().blocking(probe);
    auto running = probed ? std::move(*probed) : std::nullopt;
    bool managed;
    {
        HelperProc& proc = helper_proc(app);
        std::lock_guard lock(proc.mutex);
        managed = proc.child.has_value();
    }
    auto paths = helper_paths(app);

    // Evaluated in this order; the object writes its members in byte order of their names.
    nlohmann::json status = nlohmann::json::object();
    if (running) {
        auto version = running->health.find("version");
        status["running"] = {{"port", running->port},
                             {"version", version != running->health.end() ? *version : nlohmann::json(nullptr)}};
    } else {
        status["running"] = nullptr;
    }
    status["managed"] = managed;
    status["installed"] = helper_installed(paths);
    status["installing"] = helper_installing_flag.load();
    status["legacy"] = entry_exists(legacy_helper_entry());
    if (auto node = find_node(paths))
        status["node"] = base::lossy_utf8(platform::path_to_utf8(*node));
    else
        status["node"] = nullptr;
    status["keep"] = helper_keep_flag.load();
    co_return Answer::ok(std::move(status));
}

asio::awaitable<Answer> helper_keep_command(Call call) {
    Arguments args("helper_keep", call.body);
    auto on = args.boolean("on");
    if (!on) co_return Answer::fail(on.error());
    if (!*on) {
        stop_helper(call.app);
        co_return Answer::ok();
    }
    // Set first, so that the supervisor watches whichever helper answers, also one that
    // was already running.
    helper_keep_flag = true;
    auto start = [app = call.app] { return spawn_helper(app); };
    auto started = co_await call.app.runtime().blocking(start);
    if (!started) co_return Answer::fail(std::move(started.error()));
    co_return Answer::ok();
}

Answer helper_key_command(Call&) {
    if (auto key = read_pair_key()) return Answer::ok(std::move(*key));
    return Answer::ok();
}

}  // namespace zel
