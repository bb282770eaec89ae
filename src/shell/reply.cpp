#include "shell/reply.hpp"

namespace shell {

Result<std::string> to_json_text(const nlohmann::json& value) {
    // nlohmann::json has no sorted-key guarantee of its own beyond std::map, which it
    // uses for objects: members come out in byte order. dump() throws on invalid UTF-8.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail("not valid JSON");
    return value;
}

namespace {

Reply json_reply(int status, const nlohmann::json& value) {
    auto text = to_json_text(value);
    // A value that cannot be written as JSON text turns into a 500 carrying the error, whatever
    // status was asked for.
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

Responder::~Responder() {
    // A moved-from or already used responder has an empty send_ and stays silent here.
    if (send_) send_(Reply::failure("no answer"));
}

void Responder::operator()(Reply reply) {
    if (!send_) return;
    auto send = std::move(send_);
    // Cleared before sending, since a moved-from function's state is unspecified; a nested call
    // and the destructor then see it as answered.
    send_ = nullptr;
    send(std::move(reply));
}

}  // namespace shell
