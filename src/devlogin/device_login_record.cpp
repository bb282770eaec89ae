/*
 * Converts the login record to and from its stored JSON text and decides which tokens count.
 * Saving and reading share the prefix test, but only saving limits the length. Both directions
 * wipe the token held in their temporary JSON object.
 */
#include "devlogin/device_login_record.hpp"

#include <string>

namespace zel {
namespace {

constexpr std::string_view token_prefix = "zeldl_";
constexpr std::size_t longest_saved_token = 100;

// Uses find because the const operator[] requires the key to exist.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nlohmann::json() : *it;
}

}  // namespace

// Counts bytes, not characters: the bare 6-byte prefix passes, 100 bytes pass, 101 do not.
bool token_accepted_for_saving(std::string_view token) {
    return token.size() <= longest_saved_token && token.starts_with(token_prefix);
}

// The token must be valid UTF-8, since dump() throws on anything else.
platform::Secret record_text(std::string_view token, const nlohmann::json& meta) {
    nlohmann::json record{
        {"email", member_or_null(meta, "email")},
        {"id", member_or_null(meta, "id")},
        {"name", member_or_null(meta, "name")},
        {"token", std::string(token)},
    };
    // Objects keep their members in byte order of the keys, and dump() writes no space.
    std::string text = record.dump();
    platform::wipe(record["token"].get_ref<std::string&>());
    return platform::Secret(std::move(text));
}

std::optional<DeviceLoginRecord> read_record(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which fails the is_object()
    // test below.
    auto record = nlohmann::json::parse(text, nullptr, false);
    // The token inside the parsed text is wiped on the way out, whatever the verdict.
    struct WipeOnExit {
        // Declared after the record, the guard is destroyed before it, and only once the returned
        // copy of the token is built.
        nlohmann::json& json;
        ~WipeOnExit() {
            if (json.is_object())
                if (auto it = json.find("token"); it != json.end() && it->is_string())
                    platform::wipe(it->get_ref<std::string&>());
        }
    } wipe_on_exit{record};
    if (!record.is_object()) return std::nullopt;
    auto token = record.find("token");
    if (token == record.end() || !token->is_string()) return std::nullopt;
    auto& token_text = token->get_ref<std::string&>();
    if (!token_text.starts_with(token_prefix)) return std::nullopt;
    return DeviceLoginRecord{
        .email = member_or_null(record, "email"),
        .id = member_or_null(record, "id"),
        .name = member_or_null(record, "name"),
        .token = platform::Secret(std::string(token_text)),
    };
}

}  // namespace zel
