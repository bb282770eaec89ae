#include "app/start_record.hpp"
#include "commands/table.hpp"

namespace zel {

asio::awaitable<Answer> start_url_command(Call call) { co_return Answer::ok(start_url(call.app)); }

}  // namespace zel
