#include "commands/command.hpp"
#include "commands/start_page.hpp"

namespace zel {

asio::awaitable<Answer> start_url_command(Call call) {
    // Set-up provides the address before any page can call; an application that hosts
    // the commands without it has no start page to name.
    auto* start = call.app.state<StartPage>();
    if (!start || !start->address) co_return Answer::fail("no start page");
    co_return Answer::ok(start->address(call.app));
}

}  // namespace zel
