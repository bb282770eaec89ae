#include "commands/arguments.hpp"

#include "shell/invocation.hpp"

namespace zel {

Arguments::Arguments(std::string_view command, std::string_view body) : command_(command) {
    auto decoded = shell::decode_arguments(body);
    if (decoded)
        payload_ = std::move(*decoded);
    else
        payload_error_ = decoded.error().message;
}

std::string Arguments::invalid(std::string_view key, std::string_view why) const {
    return "invalid argument `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(why);
}

std::expected<const nlohmann::json*, std::string> Arguments::lookup(std::string_view key) const {
    if (!payload_error_.empty()) return std::unexpected(invalid(key, payload_error_));
    if (!payload_.is_object()) return std::unexpected(invalid(key, "the arguments are not a JSON object"));
    auto it = payload_.find(key);
    if (it == payload_.end()) return std::unexpected(invalid(key, "missing"));
    return &*it;
}

std::expected<std::string, std::string> Arguments::string(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(invalid(key, "expected a string"));
    return (*value)->get<std::string>();
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(invalid(key, "expected a boolean"));
    return (*value)->get<bool>();
}

std::expected<nlohmann::json, std::string> Arguments::any(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    return **value;
}

}  // namespace zel
