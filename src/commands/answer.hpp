#pragma once
// A command's result: a JSON value, raw bytes (helper_http only), or a failure string.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/bridge/reply.hpp"
#include "shell/error.hpp"

namespace zel {

struct Answer {
    enum class Kind { value, bytes, failure } kind = Kind::value;
    nlohmann::json value;  // value: the success value; failure: the failure string
    std::string bytes;
    std::optional<shell::FileBody> file;  // bytes: a large body, in a file instead of `bytes`

    static Answer ok(nlohmann::json v = nullptr) { return {Kind::value, std::move(v), {}, {}}; }
    static Answer raw(std::string b) { return {Kind::bytes, nullptr, std::move(b), {}}; }
    static Answer raw(shell::FileBody f) { return {Kind::bytes, nullptr, {}, std::move(f)}; }
    static Answer fail(std::string message) { return {Kind::failure, std::move(message), {}, {}}; }
    static Answer fail(shell::Error error) { return fail(std::move(error.message)); }

    // Nothing becomes null, values go as JSON, failures as a JSON string; a value that
    // cannot be written as JSON fails the call with the writer's error text.
    shell::Reply to_reply() &&;
};

}  // namespace zel
