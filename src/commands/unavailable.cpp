/*
 * Answers the presence and device-login commands with a fixed failure. Handlers that read
 * arguments decode them from the call's body first and return at the first one that fails; the
 * others ignore the call altogether. Past that point the replies differ only in the name given to
 * not_available, so bio_auth with a good reason yields "not available yet: bio_auth".
 */
#include <string>

#include "commands/command.hpp"

namespace zel {
namespace {

Answer not_available(std::string_view command) { return Answer::fail("not available yet: " + std::string(command)); }

}  // namespace

// Commands not available yet still check their arguments first, so a call that is
// malformed is told so today and tomorrow alike.
asio::awaitable<Answer> bio_status_unavailable(Call) { co_return not_available("bio_status"); }
asio::awaitable<Answer> bio_auth_unavailable(Call call) {
    Arguments args("bio_auth", call.body);
    if (auto reason = args.string("reason"); !reason) co_return Answer::fail(reason.error());
    co_return not_available("bio_auth");
}
// Token is checked before meta, so a call that fails both checks hears about token.
asio::awaitable<Answer> dl_save_unavailable(Call call) {
    Arguments args("dl_save", call.body);
    if (auto token = args.string("token"); !token) co_return Answer::fail(token.error());
    if (auto meta = args.any("meta"); !meta) co_return Answer::fail(meta.error());
    co_return not_available("dl_save");
}
asio::awaitable<Answer> dl_info_unavailable(Call) { co_return not_available("dl_info"); }
asio::awaitable<Answer> dl_take_unavailable(Call call) {
    Arguments args("dl_take", call.body);
    if (auto reason = args.string("reason"); !reason) co_return Answer::fail(reason.error());
    co_return not_available("dl_take");
}
asio::awaitable<Answer> dl_clear_unavailable(Call) { co_return not_available("dl_clear"); }

}  // namespace zel
