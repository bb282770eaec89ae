/*
 * Maps command names to handlers and runs the one a page's call names. dispatch_command finds the
 * row, moves the invocation into a Call and looks at which kind of handler the row's variant
 * holds: an inline handler answers on the spot, while a task handler goes through run_task, which
 * awaits it on the runtime and then replies. The bio_ and dl_ rows point at handlers defined here
 * that always fail, after checking what arguments they read.
 */
#include "commands/table.hpp"

#include <algorithm>
#include <array>

#include "shell/runtime.hpp"

namespace zel {
namespace {

// Commands whose subsystems this build does not have yet. They are in the table so that
// their names, grants and argument rules are final; each answers with a clear failure.
std::string not_available(std::string_view command) { return "not available yet: " + std::string(command); }

// A string literal cannot be a template argument, but a reference to a named constant can; each
// name thus yields its own plain function that fits TaskHandler.
template <const std::string_view& Name>
asio::awaitable<Answer> unavailable_task(Call) {
    co_return Answer::fail(not_available(Name));
}

constexpr std::string_view bio_status_name = "bio_status", bio_auth_name = "bio_auth", dl_save_name = "dl_save",
                           dl_info_name = "dl_info", dl_take_name = "dl_take", dl_clear_name = "dl_clear";

// Commands not available yet still check their arguments first, so a call that is
// malformed is told so today and tomorrow alike.
asio::awaitable<Answer> bio_auth_unavailable(Call call) {
    Arguments args("bio_auth", call.body);
    if (auto reason = args.string("reason"); !reason) co_return Answer::fail(reason.error());
    co_return Answer::fail(not_available(bio_auth_name));
}
asio::awaitable<Answer> dl_save_unavailable(Call call) {
    Arguments args("dl_save", call.body);
    if (auto token = args.string("token"); !token) co_return Answer::fail(token.error());
    if (auto meta = args.any("meta"); !meta) co_return Answer::fail(meta.error());
    co_return Answer::fail(not_available(dl_save_name));
}
asio::awaitable<Answer> dl_take_unavailable(Call call) {
    Arguments args("dl_take", call.body);
    if (auto reason = args.string("reason"); !reason) co_return Answer::fail(reason.error());
    co_return Answer::fail(not_available(dl_take_name));
}

// The size is written out, so one row too many fails to compile, but one too few leaves a row with
// an empty name and a null inline handler.
const std::array<CommandRow, 17> table{{
    {"start_url", start_url_command},
    {"app_log", app_log},
    {"haptic", haptic},
    {"push_register", push_register},
    {"push_state", push_state},
    {"bio_status", unavailable_task<bio_status_name>},
    {"bio_auth", bio_auth_unavailable},
    {"dl_save", dl_save_unavailable},
    {"dl_info", unavailable_task<dl_info_name>},
    {"dl_take", dl_take_unavailable},
    {"dl_clear", unavailable_task<dl_clear_name>},
    {"helper_status", helper_status_command},
    {"helper_keep", helper_keep_command},
    {"helper_key", helper_key_command},
    {"helper_install", helper_install_command},
    {"helper_migrate", helper_migrate_command},
    {"helper_http", helper_http, true},
}};

// Takes its parameters by value so that the coroutine's frame owns them after dispatch_command has
// returned.
asio::awaitable<void> run_task(TaskHandler handler, Call call, shell::Responder reply) {
    Answer answer = co_await handler(std::move(call));
    reply(std::move(answer).to_reply());
}

}  // namespace

std::span<const CommandRow> command_table() { return table; }

bool dispatch_command(shell::AppHandle app, shell::Invocation& invocation, shell::Responder& reply) {
    auto row = std::ranges::find(table, std::string_view(invocation.operation), &CommandRow::name);
    // Nothing has been moved out yet, so the caller keeps the whole invocation.
    if (row == table.end()) return false;
    Call call{std::move(app), std::move(invocation.body), std::move(invocation.headers), std::move(invocation.origin),
              invocation.json};
    if (auto* inline_handler = std::get_if<InlineHandler>(&row->run)) {
        reply((*inline_handler)(call).to_reply());
        return true;
    }
    // Fetched before the call, and its app handle with it, is moved into run_task.
    auto& runtime = call.app.runtime();
    runtime.spawn(run_task(std::get<TaskHandler>(row->run), std::move(call), std::move(reply)));
    return true;
}

}  // namespace zel
