#include "commands/presence.hpp"

#include <string>

#include "platform/presence_check.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

using Outcome = platform::PresenceCheck::Outcome;

}  // namespace

// The page knows Windows Hello's numbered results. A system that numbers its answers so
// (Windows) gives its own number for every ending but success and cancelling; for one
// that does not, each outcome takes the number whose meaning is nearest, so the page's
// handling of them stays right: 1 (no device to ask with), 2 (not set up for this user),
// 5 (the user did not pass).
shell::Result<void> verdict_answer(const platform::PresenceCheck::Verdict& verdict) {
    if (verdict.outcome == Outcome::verified) return {};
    if (verdict.outcome == Outcome::dismissed) return shell::fail("cancel");
    if (verdict.number) return shell::fail("Windows Hello: " + std::to_string(*verdict.number));
    switch (verdict.outcome) {
    case Outcome::verified: return {};
    case Outcome::dismissed: return shell::fail("cancel");
    case Outcome::no_prompt: return shell::fail("Windows Hello: 1");
    case Outcome::not_registered: return shell::fail("Windows Hello: 2");
    case Outcome::refused: break;
    }
    return shell::fail("Windows Hello: 5");
}

asio::awaitable<shell::Result<void>> hello_verify(shell::AppHandle app, std::string_view reason) {
    // The window shell hands out no native handle of its windows yet, so the prompt is one
    // of its own, as when the main window cannot be found.
    auto ask = [prompt = platform::PresenceCheck::Prompt{std::string(reason), 0}] {
        return platform::PresenceCheck::create()->verify(prompt, {});
    };
    auto outcome = co_await app.runtime().blocking(ask);
    if (!outcome) co_return base::failure_of(outcome);
    co_return verdict_answer(*outcome);
}

asio::awaitable<Answer> bio_status(Call call) {
    auto ask = [] {
        auto check = platform::PresenceCheck::create();
        return check->available() ? check->kind() : std::string();
    };
    // A failed query counts as "not available": this command has no failure.
    auto kind = co_await call.app.runtime().blocking(ask);
    bool available = kind && !kind->empty();
    co_return Answer::ok(nlohmann::json{{"available", available}, {"kind", available ? *kind : "none"}});
}

asio::awaitable<Answer> bio_auth(Call call) {
    Arguments args("bio_auth", call.body);
    auto reason = args.string("reason");
    if (!reason) co_return Answer::fail(reason.error());
    auto verified = co_await hello_verify(call.app, *reason);
    if (!verified) co_return Answer::fail(verified.error());
    co_return Answer::ok();
}

}  // namespace zel
