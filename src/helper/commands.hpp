#pragma once
// The commands through which the page sees, steers, installs and reaches the helper.
#include "commands/command.hpp"

namespace zel {

asio::awaitable<Answer> helper_http(Call call);
asio::awaitable<Answer> helper_status_command(Call call);
asio::awaitable<Answer> helper_keep_command(Call call);
Answer helper_key_command(Call& call);
asio::awaitable<Answer> helper_install_command(Call call);
asio::awaitable<Answer> helper_migrate_command(Call call);

}  // namespace zel
