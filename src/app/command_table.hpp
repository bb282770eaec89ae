#pragma once
// The command table: one row per command the page may invoke. It is the one list of the
// command names; the permission set derives its allow and deny entries from it.
#include <span>

#include "commands/command.hpp"
#include "shell/bridge/bridge.hpp"

namespace zel {

std::span<const CommandRow> command_table();

// Finds the row whose name equals `call.operation` byte for byte. Unknown: returns false
// and leaves `reply` alone. Inline: answers before returning. Task: starts it and returns.
bool dispatch_command(shell::AppHandle app, shell::Invocation& call, shell::Responder& reply);

// Runs one task command and answers `reply` with its answer; a task that throws is
// answered with the task-failure text ("the task failed: …"), logged once.
asio::awaitable<void> run_command_task(TaskHandler handler, Call call, shell::Responder reply);

}  // namespace zel
