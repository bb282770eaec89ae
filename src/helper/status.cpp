// The three commands that let the page see and steer the helper.
#include <mutex>

#include "commands/table.hpp"
#include "helper/node.hpp"
#include "helper/pair_key.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"
#include "shell/runtime.hpp"

namespace zel {
namespace {

// A path as the page reads it: bytes that are not UTF-8 become U+FFFD, one for each
// maximal ill-formed part, the way text decoders commonly do it.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        unsigned char lead = at(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        int needed = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) needed = 1;
        else if (lead == 0xE0) needed = 2, low = 0xA0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) needed = 2;
        else if (lead == 0xED) needed = 2, high = 0x9F;
        else if (lead == 0xF0) needed = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) needed = 3;
        else if (lead == 0xF4) needed = 3, high = 0x8F;
        std::size_t end = i + 1;
        int got = 0;
        while (got < needed && end < bytes.size()) {
            unsigned char c = at(end);
            bool fits = got == 0 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
            if (!fits) break;
            ++end;
            ++got;
        }
        if (needed > 0 && got == needed)
            out.append(bytes.substr(i, end - i));
        else
            out += "\xEF\xBF\xBD";
        i = end;
    }
    return out;
}

}  // namespace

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
        status["node"] = lossy_text(node->native());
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
