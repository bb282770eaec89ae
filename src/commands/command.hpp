#pragma once
// What a command is: a handler that answers one call of the page. Inline commands run
// inside the dispatch call, on the thread that delivers the page's calls; task commands
// run on the task runtime. The table of them all belongs to the application.
#include <asio/awaitable.hpp>
#include <string_view>
#include <variant>

#include "commands/answer.hpp"
#include "commands/arguments.hpp"
#include "commands/call.hpp"

namespace zel {

using InlineHandler = Answer (*)(Call& call);
using TaskHandler = asio::awaitable<Answer> (*)(Call call);

struct CommandRow {
    std::string_view name;
    std::variant<InlineHandler, TaskHandler> run;
    bool raw_body = false;  // takes bytes instead of JSON arguments
    bool file_body = false;  // takes large bytes in a file (Call::body_file) instead of on the heap
};

// The small commands, by name.
Answer app_log(Call& call);
asio::awaitable<Answer> haptic(Call call);
asio::awaitable<Answer> push_register(Call call);
asio::awaitable<Answer> push_state(Call call);
asio::awaitable<Answer> start_url_command(Call call);

}  // namespace zel
