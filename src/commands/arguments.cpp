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

shell::Result<const nlohmann::json*> Arguments::lookup(std::string_view key) const {
    if (!payload_error_.empty()) return shell::fail(invalid(key, payload_error_));
    if (!payload_.is_object()) return shell::fail(invalid(key, "the arguments are not a JSON object"));
    auto it = payload_.find(key);
    if (it == payload_.end()) return shell::fail(invalid(key, "missing"));
    return &*it;
}

shell::Result<std::string> Arguments::string(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return base::failure_of(value);
    if (!(*value)->is_string()) return shell::fail(invalid(key, "expected a string"));
    return (*value)->get<std::string>();
}

shell::Result<bool> Arguments::boolean(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return base::failure_of(value);
    if (!(*value)->is_boolean()) return shell::fail(invalid(key, "expected a boolean"));
    return (*value)->get<bool>();
}

shell::Result<nlohmann::json> Arguments::any(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return base::failure_of(value);
    return **value;
}

}  // namespace zel
