#pragma once
// Decoding a command's named arguments, one key at a time. A missing key, a payload that
// is not an object or a value of the wrong JSON type fails the call before the handler
// runs, with a text that names the key and the command.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/arguments.hpp"

namespace zel {

class Arguments {
public:
    // `body` is the call's JSON text.
    Arguments(std::string_view command, std::string_view body);

    std::expected<std::string, std::string> string(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    // Any JSON value, null included; only a missing key fails.
    std::expected<nlohmann::json, std::string> any(std::string_view key) const;

private:
    shell::Arguments args_;
};

}  // namespace zel
