// Device features a desktop does not have: each answers with a fixed result.
#include "commands/command.hpp"

namespace zel {

asio::awaitable<Answer> haptic(Call call) {
    Arguments args("haptic", call.body);
    if (auto kind = args.string("kind"); !kind) co_return Answer::fail(kind.error());
    co_return Answer::ok();
}

asio::awaitable<Answer> push_register(Call) { co_return Answer::fail("unsupported"); }

asio::awaitable<Answer> push_state(Call) { co_return Answer::ok("unsupported"); }

}  // namespace zel
