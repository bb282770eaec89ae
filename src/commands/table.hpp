#pragma once
// The command table: one row per command the page may invoke. Inline commands run inside
// the dispatch call, on the thread that delivers the page's calls; task commands run on
// the task runtime.
#include <asio/awaitable.hpp>
#include <span>
#include <string_view>
#include <variant>

#include "commands/answer.hpp"
#include "commands/arguments.hpp"
#include "commands/call.hpp"
#include "shell/bridge.hpp"

namespace zel {

using InlineHandler = Answer (*)(Call& call);
using TaskHandler = asio::awaitable<Answer> (*)(Call call);

struct CommandRow {
    std::string_view name;
    std::variant<InlineHandler, TaskHandler> run;
    bool raw_body = false;  // takes bytes instead of JSON arguments
};

std::span<const CommandRow> command_table();

// Finds the row whose name equals `call.operation` byte for byte. Unknown: returns false
// and leaves `reply` alone. Inline: answers before returning. Task: starts it and returns.
bool dispatch_command(shell::AppHandle app, shell::Invocation& call, shell::Responder& reply);

// The handlers, by command.
Answer app_log(Call& call);
asio::awaitable<Answer> haptic(Call call);
asio::awaitable<Answer> push_register(Call call);
asio::awaitable<Answer> push_state(Call call);
asio::awaitable<Answer> start_url_command(Call call);
asio::awaitable<Answer> helper_http(Call call);
asio::awaitable<Answer> helper_status_command(Call call);
asio::awaitable<Answer> helper_keep_command(Call call);
Answer helper_key_command(Call& call);
asio::awaitable<Answer> helper_install_command(Call call);
asio::awaitable<Answer> helper_migrate_command(Call call);

}  // namespace zel
