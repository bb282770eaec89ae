#pragma once
// The presence check as the commands see it: bio_status, bio_auth, and hello_verify, the
// prompt that dl_take also goes through before it hands out the stored token.
#include <asio/awaitable.hpp>
#include <string_view>

#include "commands/command.hpp"
#include "platform/presence_check.hpp"
#include "shell/app.hpp"

namespace zel {

// Asks the user to prove that it is them, on a blocking worker, and waits as long as the
// user takes. Success, or the failure string the page knows: "cancel", "Windows Hello: "
// and a number, or the system's own error text. `reason` is the page's text for the
// prompt; polkit shows the action's own message instead, since it takes no message from
// a caller that is not root, so on Linux the text goes no further.
asio::awaitable<shell::Result<void>> hello_verify(shell::AppHandle app, std::string_view reason);

// What the page is told of a check that ended: success, "cancel", or "Windows Hello: "
// and the result number.
shell::Result<void> verdict_answer(const platform::PresenceCheck::Verdict& verdict);

asio::awaitable<Answer> bio_status(Call call);
asio::awaitable<Answer> bio_auth(Call call);

}  // namespace zel
