#pragma once
// The device-login record: the token the page keeps on this computer, with a little
// account information about whom it belongs to. Stored as the compact JSON text of an
// object with the members email, id, name and token, in that (byte) order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/secret.hpp"

namespace zel {

struct DeviceLoginRecord {
    nlohmann::json email;  // any JSON value; null when absent
    nlohmann::json id;
    nlohmann::json name;
    platform::Secret token;
};

// The rule for saving: 6 to 100 bytes of UTF-8, beginning with "zeldl_".
bool token_accepted_for_saving(std::string_view token);

// The record's stored text. `meta` gives email, id and name when it is an object (its
// other members are left out); anything else gives null for all three.
platform::Secret record_text(std::string_view token, const nlohmann::json& meta);

// The rule for reading: a JSON object whose token is a string of at least 6 bytes that
// begins with "zeldl_" (no upper limit). Anything else is no record.
std::optional<DeviceLoginRecord> read_record(std::string_view text);

}  // namespace zel
