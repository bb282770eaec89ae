/*
 * Builds the replies of the bridge and delivers one through the Responder, whose stored function
 * doubles as the "not yet answered" flag.
 */
#include "shell/bridge/reply.hpp"

namespace shell {

namespace {

Reply json_reply(int status, const nlohmann::json& value) {
    auto text = to_json_text(value);
    // A value holding invalid UTF-8 cannot be written, so the requested status gives way to 500
    // with the error text.
    if (!text) return {500, "application/json", nlohmann::json(text.error().message).dump()};
    return {status, "application/json", std::move(*text)};
}

}  // namespace

Reply Reply::success(const nlohmann::json& value) { return json_reply(200, value); }
Reply Reply::failure(const nlohmann::json& value) { return json_reply(400, value); }
// Refusal texts may quote what the page sent, which need not be valid UTF-8.
Reply Reply::refused(std::string_view message) {
    return {403, "application/json",
            nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}
Reply Reply::unknown(std::string_view message) {
    return {404, "application/json",
            nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}
Reply Reply::bytes(std::string body) { return {200, "application/octet-stream", std::move(body)}; }
Reply Reply::bytes(FileBody body) { return {200, "application/octet-stream", {}, std::move(body)}; }

// A moved-from or already used responder holds no function and stays silent here.
Responder::~Responder() {
    if (send_) send_(Reply::failure("no answer"));
}

void Responder::operator()(Reply reply) {
    if (!send_) return;
    // The member is emptied before the call, so a second reply made while sending finds nothing to
    // send.
    auto send = std::move(send_);
    send_ = nullptr;
    send(std::move(reply));
}

}  // namespace shell
