#pragma once
// The device-login commands: keep one token in the system's secret store, tell who it
// belongs to, hand it out after a presence check, and forget it.
#include "commands/command.hpp"

namespace zel {

asio::awaitable<Answer> dl_save(Call call);
asio::awaitable<Answer> dl_info(Call call);
asio::awaitable<Answer> dl_take(Call call);
asio::awaitable<Answer> dl_clear(Call call);

}  // namespace zel
