#include "commands/presence.hpp"

#include <string>

#include "platform/presence_check.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

using Outcome = platform::PresenceCheck::Outcome;

// The page was written against the numbered results of another system's check; each
// outcome here takes the number whose meaning is nearest, so the page's handling of them
// stays right: 1 (no device to ask with), 2 (not set up for this user), 5 (the user did
// not pass).
shell::Result<void> failure_for(Outcome outcome) {
    switch (outcome) {
    case Outcome::verified: return {};
    case Outcome::dismissed: return shell::fail("cancel");
    case Outcome::no_prompt: return shell::fail("Windows Hello: 1");
    case Outcome::not_registered: return shell::fail("Windows Hello: 2");
    case Outcome::refused: break;
    }
    return shell::fail("Windows Hello: 5");
}

}  // namespace

asio::awaitable<shell::Result<void>> hello_verify(shell::AppHandle app, std::string_view) {
    auto ask = [] { return platform::PresenceCheck::create()->verify({}); };
    auto outcome = co_await app.runtime().blocking(ask);
    if (!outcome) co_return base::failure_of(outcome);
    co_return failure_for(*outcome);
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
