#include "app/command_table.hpp"

#include <algorithm>
#include <array>

#include "commands/presence.hpp"
#include "devlogin/commands.hpp"
#include "helper/commands.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

// The size must match the rows: one too many does not compile, one too few leaves an empty-named
// row that permission_set would also read.
const std::array<CommandRow, 17> table{{
    {"start_url", start_url_command},
    {"app_log", app_log},
    {"haptic", haptic},
    {"push_register", push_register},
    {"push_state", push_state},
    {"bio_status", bio_status},
    {"bio_auth", bio_auth},
    {"dl_save", dl_save},
    {"dl_info", dl_info},
    {"dl_take", dl_take},
    {"dl_clear", dl_clear},
    {"helper_status", helper_status_command},
    {"helper_keep", helper_keep_command},
    {"helper_key", helper_key_command},
    {"helper_install", helper_install_command},
    {"helper_migrate", helper_migrate_command},
    {"helper_http", helper_http, true, true},
}};

}  // namespace

// Every task command runs here: whatever a task throws ends that task only, and its
// caller is answered with the failure (which attempt() has logged).
asio::awaitable<void> run_command_task(TaskHandler handler, Call call, shell::Responder reply) {
    auto answer = co_await runtime::attempt(handler(std::move(call)));
    reply(answer ? std::move(*answer).to_reply() : Answer::fail(std::move(answer.error().message)).to_reply());
}

std::span<const CommandRow> command_table() { return table; }

bool dispatch_command(shell::AppHandle app, shell::Invocation& invocation, shell::Responder& reply) {
    auto row = std::ranges::find(table, std::string_view(invocation.operation), &CommandRow::name);
    if (row == table.end()) return false;
    Call call{std::move(app), std::move(invocation.body), std::move(invocation.headers), std::move(invocation.origin),
              invocation.json, std::move(invocation.body_file)};
    if (auto* inline_handler = std::get_if<InlineHandler>(&row->run)) {
        reply((*inline_handler)(call).to_reply());
        return true;
    }
    // Taken before `call` is moved into the task, since its app handle moves along with it.
    auto& runtime = call.app.runtime();
    runtime.spawn(run_command_task(std::get<TaskHandler>(row->run), std::move(call), std::move(reply)));
    return true;
}

}  // namespace zel
