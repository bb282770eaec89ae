// The two commands that put the helper in place: helper_install, and helper_migrate,
// which first retires the standalone set-up.
#include "helper/commands.hpp"
#include "helper/install.hpp"
#include "helper/legacy.hpp"
#include "helper/spawn.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

Answer answer_for(InstallResult result) {
    if (!result) return Answer::fail(std::move(result.error()));
    return Answer::ok();
}

}  // namespace

asio::awaitable<Answer> helper_install_command(Call call) {
    co_return answer_for(co_await install_helper(call.app));
}

asio::awaitable<Answer> helper_migrate_command(Call call) {
    // The command owns `call`, so it lives in the coroutine's frame and this reference stays valid
    // across each co_await below.
    const shell::AppHandle& app = call.app;
    auto cleanup = [] {
        cleanup_legacy_helper(user_autostart_dir());
        return InstallResult{};
    };
    auto cleaned = co_await app.runtime().blocking(cleanup);
    // The cleanup reports success whatever it managed to do, so only a failure of the blocking
    // call itself can end the migration here.
    if (!cleaned) co_return answer_for(std::move(cleaned));

    if (helper_installed(helper_paths(app))) {
        // Set before the start and left set if the start fails. The closure below copies `app`
        // because it runs outside this coroutine.
        helper_keep_flag = true;
        auto start = [app] { return spawn_helper(app); };
        co_return answer_for(co_await app.runtime().blocking(start));
    }
    co_return answer_for(co_await install_helper(app));
}

}  // namespace zel
