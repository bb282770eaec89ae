#pragma once
// Reading an operation's named arguments, one key at a time, the same way for every
// operation: a body that is not JSON, a payload that is not an object, a missing key or
// a value of the wrong JSON type fails with a text that names the key, and the handler
// gives up before it changes anything.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

class Arguments {
public:
    // `body` is the call's JSON text (an empty body is {}). `context` follows the key in
    // every failure text, so a caller can say whose argument it was: failures read
    // "invalid argument `KEY`" + context + ": WHY".
    explicit Arguments(std::string_view body, std::string context = {});
    // Arguments that are decoded already.
    static Arguments decoded(nlohmann::json payload, std::string context = {});

    // Required members.
    Result<std::string> string(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    // Any JSON value, null included; only a missing key fails.
    Result<nlohmann::json> any(std::string_view key) const;

    // Optional members: a missing key and null both read as absent.
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    // The member itself, or nullptr when absent; valid as long as this object is.
    Result<const nlohmann::json*> optional(std::string_view key) const;

    // Overwrites every string value the payload holds, for arguments that carry a secret.
    // What a handler has read out of them is its own to wipe.
    void wipe();

    // A failure in the same words, for what a handler checks in a value itself.
    std::unexpected<Error> invalid(std::string_view key, std::string_view why) const;

private:
    Arguments() = default;
    // The member, nullptr when it is absent and `required` is false.
    Result<const nlohmann::json*> lookup(std::string_view key, bool required) const;

    nlohmann::json payload_;
    std::string payload_error_;  // why the body could not be decoded; empty when it could
    std::string context_;
};

}  // namespace shell
