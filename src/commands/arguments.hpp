#pragma once
// Decoding a command's named arguments, one key at a time. A missing key, a payload that
// is not an object or a value of the wrong JSON type fails the call before the handler
// runs, with a text that names the key and the command.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace zel {

class Arguments {
public:
    // `body` is the call's JSON text.
    Arguments(std::string_view command, std::string_view body);

    shell::Result<std::string> string(std::string_view key) const;
    shell::Result<bool> boolean(std::string_view key) const;
    // Any JSON value, null included; only a missing key fails.
    shell::Result<nlohmann::json> any(std::string_view key) const;

private:
    shell::Result<const nlohmann::json*> lookup(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view why) const;

    std::string command_;
    nlohmann::json payload_;
    std::string payload_error_;
};

}  // namespace zel
