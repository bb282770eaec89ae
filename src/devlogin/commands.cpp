// The store is reached on a blocking worker throughout: a locked keyring makes any call
// wait for the user to unlock it, for as long as the user takes.
#include "devlogin/commands.hpp"

#include "commands/presence.hpp"
#include "devlogin/device_login_store.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

Answer answer_for(const base::Result<void>& done) {
    if (!done) return Answer::fail(done.error());
    return Answer::ok();
}

}  // namespace

asio::awaitable<Answer> dl_save(Call call) {
    Arguments args("dl_save", call.body);
    // The call's text holds the token; from here on only `token` does.
    platform::wipe(call.body);
    auto token = args.string("token");
    if (!token) {
        args.wipe();
        co_return Answer::fail(token.error());
    }
    platform::Secret token_text(std::move(*token));
    auto meta = args.any("meta");
    args.wipe();
    if (!meta) co_return Answer::fail(meta.error());
    if (!token_accepted_for_saving(token_text.view())) co_return Answer::fail("bad_token");

    auto save = [entry = device_login_entry(call.app.id()), text = record_text(token_text.view(), *meta)] {
        return device_login_put(*platform::SecretStore::create(), entry, &text);
    };
    co_return answer_for(co_await call.app.runtime().blocking(save));
}

asio::awaitable<Answer> dl_info(Call call) {
    auto load = [entry = device_login_entry(call.app.id())]() -> std::optional<nlohmann::json> {
        auto record = device_login_load(*platform::SecretStore::create(), entry);
        if (!record) return std::nullopt;
        return nlohmann::json{{"email", record->email}, {"id", record->id}, {"name", record->name}};
    };
    auto info = co_await call.app.runtime().blocking(load);
    // A failed worker is one more failure to read, and reads as nothing stored.
    if (!info || !*info) co_return Answer::ok();
    co_return Answer::ok(std::move(**info));
}

asio::awaitable<Answer> dl_take(Call call) {
    Arguments args("dl_take", call.body);
    auto reason = args.string("reason");
    if (!reason) co_return Answer::fail(reason.error());

    // Read once, before the prompt: a record saved or cleared while the prompt is open
    // does not change what this call hands out.
    auto load = [entry = device_login_entry(call.app.id())]() -> std::optional<platform::Secret> {
        auto record = device_login_load(*platform::SecretStore::create(), entry);
        if (!record) return std::nullopt;
        return std::move(record->token);
    };
    auto token = co_await call.app.runtime().blocking(load);
    if (!token || !*token) co_return Answer::fail("none");

    auto verified = co_await hello_verify(call.app, *reason);
    if (!verified) co_return Answer::fail(verified.error());
    co_return Answer::ok(std::string((*token)->view()));
}

asio::awaitable<Answer> dl_clear(Call call) {
    auto clear = [entry = device_login_entry(call.app.id())] {
        return device_login_put(*platform::SecretStore::create(), entry, nullptr);
    };
    co_return answer_for(co_await call.app.runtime().blocking(clear));
}

}  // namespace zel
