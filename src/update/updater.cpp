#include "update/updater.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <optional>

#include "base/url.hpp"
#include "platform/os_info.hpp"
#include "runtime/runtime.hpp"
#include "shell/main_thread_answer.hpp"
#include "update/fetch.hpp"
#include "update/put_in_place.hpp"
#include "update/schedule.hpp"

namespace zel {
namespace {

constexpr FetchLimits manifest_limits{.max_bytes = 64 * 1024, .time_limit = std::chrono::seconds(60)};

// What the loop keeps from registration on; never changed afterwards.
struct Updater {
    UpdateSettings settings;
    MinisignKey key;
};

// Asks on the main thread, however long the person takes; the loop's task is resumed by
// the answer. A box that cannot be shown is a no.
asio::awaitable<bool> ask_person(shell::AppHandle app, shell::MessageBox box) {
    auto show = [app, box = std::move(box)](shell::MainAnswer<bool> answer) mutable {
        auto dialogs = app.facility<shell::Dialogs>();
        if (!dialogs) return;  // the answer is dropped: no
        dialogs->ask(app.window("main"), std::move(box),
                     [answer = std::move(answer)](shell::Result<bool> yes) mutable { answer(yes.value_or(false)); });
    };
    co_return co_await shell::on_main_thread<bool>(std::move(show), false);
}

// Everything after the person said yes, the way of this system (update/put_in_place.hpp).
// Returns only when the update did not happen, or on Windows once the installer runs and
// the application has been asked to end; the reason is dropped by the caller.
base::Result<void> install(const shell::AppHandle& app, const Updater& updater, const Installation& installation,
                           const Offer& offer) {
    return put_in_place_and_restart(app, installation, offer,
                                    UpdateKey{.key = updater.key, .product_name = updater.settings.product_name});
}

// One check cycle. Every failure ends it without a word to anybody: an update is a
// courtesy, and the next cycle tries again.
asio::awaitable<void> check_cycle(shell::AppHandle app, const Updater& updater) {
    auto address = base::Url::parse(updater.settings.manifest_address);
    if (!address || address->scheme != "https") co_return;

    auto check = [app, &updater]() -> base::Result<std::optional<std::pair<Installation, Offer>>> {
        auto installation = this_installation();
        // An installation the package manager owns is never offered anything, so the
        // manifest is not even fetched.
        if (!installation) return std::nullopt;
        auto os = platform::os_info();
        if (!os) return base::failure_of(os);
        auto text = fetch_text(updater.settings.manifest_address, manifest_limits);
        if (!text) return base::failure_of(text);
        auto offer = read_manifest(*text, updater.settings.running_version, platform_key(os->arch));
        if (!offer) return base::failure_of(offer);
        if (!*offer) return std::nullopt;
        // On Linux, a version that was installed here and did not start is not offered again.
        if (refuses_version(*installation, (*offer)->version)) return std::nullopt;
        return std::pair{std::move(*installation), std::move(**offer)};
    };
    auto found = co_await app.runtime().blocking(check);
    if (!found || !*found) co_return;
    auto [installation, offer] = std::move(**found);

    auto box = update_prompt(offer);
    bool yes = co_await ask_person(app, std::move(box));
    if (!yes) co_return;

    auto apply = [app, &updater, installation, offer] { return install(app, updater, installation, offer); };
    (void)co_await app.runtime().blocking(apply);
}

// The loop's steps for real: waits on the runtime's timers, checks against the media host.
class LiveSteps final : public UpdateSteps {
public:
    LiveSteps(shell::AppHandle app, const Updater& updater) : app_(std::move(app)), updater_(updater) {}

    asio::awaitable<bool> wait(std::chrono::seconds time) override {
        asio::steady_timer timer(co_await asio::this_coro::executor, time);
        std::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        co_return !error;
    }
    // A cycle that throws ends there (logged by the task runner); the schedule goes on.
    asio::awaitable<void> cycle() override { (void)co_await runtime::attempt(check_cycle(app_, updater_)); }

private:
    shell::AppHandle app_;
    const Updater& updater_;
};

asio::awaitable<void> update_loop(shell::AppHandle app, const Updater& updater) {
    // What an update interrupted earlier left beside the installation goes first.
    auto tidy = [] {
        if (auto installation = this_installation()) tidy_after_updates(*installation);
    };
    (void)co_await app.runtime().blocking(tidy);
    LiveSteps steps(app, updater);
    co_await run_update_schedule(steps);
}

}  // namespace

shell::MessageBox update_prompt(const Offer& offer) {
    return {
        .title = "Cập nhật ZEL Connect",
        .text = "Đã có ZEL Connect " + offer.version + " (máy đang dùng " + offer.running_version +
                "). Cập nhật ngay? App tự mở lại sau khi cài.",
        .confirm = "Cập nhật",
        .decline = "Để sau",
        .kind = shell::MessageBox::Kind::information,
    };
}

shell::Result<void> register_updater(const shell::AppHandle& app, UpdateSettings settings) {
    auto key = parse_public_key_file_base64(settings.public_key);
    if (!key) return base::fail("the update key is unusable: " + key.error().message);
    app.manage(Updater{.settings = std::move(settings), .key = *key});
    return {};
}

void start_update_loop(shell::AppHandle app) {
    const Updater* updater = app.state<Updater>();
    if (!updater) return;
    // Managed state lives as long as the application, which outlives its runtime's tasks.
    app.runtime().spawn(update_loop(app, *updater));
}

}  // namespace zel
