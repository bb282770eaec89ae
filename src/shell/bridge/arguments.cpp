/*
 * Decodes a call's body once and hands out its members with a type check on each read. A decoding
 * failure is kept, not reported at once, so it surfaces at the first read and names the key that
 * was asked for. The typed readers go through lookup(), which settles body errors, absence and
 * null before they look at the type.
 */
#include "shell/bridge/arguments.hpp"

#include "platform/secret.hpp"
#include "shell/bridge/invocation.hpp"

namespace shell {

Arguments::Arguments(std::string_view body, std::string context) : context_(std::move(context)) {
    auto decoded = decode_arguments(body);
    if (decoded)
        payload_ = std::move(*decoded);
    else
        payload_error_ = std::move(decoded.error().message);
}

Arguments Arguments::decoded(nlohmann::json payload, std::string context) {
    Arguments args;
    args.payload_ = std::move(payload);
    args.context_ = std::move(context);
    return args;
}

std::unexpected<Error> Arguments::invalid(std::string_view key, std::string_view why) const {
    return fail("invalid argument `" + std::string(key) + "`" + context_ + ": " + std::string(why));
}

Result<const nlohmann::json*> Arguments::lookup(std::string_view key, bool required) const {
    // Checked first: after a failed decode the payload is still null, and the next test would hide
    // the real reason.
    if (!payload_error_.empty()) return invalid(key, payload_error_);
    if (!payload_.is_object()) return invalid(key, "the arguments are not a JSON object");
    auto it = payload_.find(key);
    // Null counts as absent only for optional members. For {"a":null}, a required lookup of "a"
    // returns the null itself, so string() then reports a wrong type and any() returns null.
    if (it == payload_.end() || (!required && it->is_null())) {
        if (required) return invalid(key, "missing");
        return nullptr;
    }
    return &*it;
}

Result<std::string> Arguments::string(std::string_view key) const {
    auto value = lookup(key, true);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return invalid(key, "expected a string");
    return (*value)->get<std::string>();
}

namespace {

// Goes down through arrays and objects and takes strings by reference, so the stored text is
// overwritten and not a copy. Object keys are left as they are.
void wipe_strings(nlohmann::json& value) {
    if (value.is_string()) platform::wipe(value.get_ref<std::string&>());
    else if (value.is_structured())
        for (auto& member : value) wipe_strings(member);
}

}  // namespace

void Arguments::wipe() { wipe_strings(payload_); }

Result<bool> Arguments::boolean(std::string_view key) const {
    auto value = lookup(key, true);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return invalid(key, "expected a boolean");
    return (*value)->get<bool>();
}

Result<nlohmann::json> Arguments::any(std::string_view key) const {
    auto value = lookup(key, true);
    if (!value) return std::unexpected(value.error());
    return **value;
}

Result<std::optional<std::string>> Arguments::optional_string(std::string_view key) const {
    auto value = lookup(key, false);
    if (!value) return std::unexpected(value.error());
    // The outer result holds a pointer here; a null one means absent, which is not a failure.
    if (!*value) return std::nullopt;
    if (!(*value)->is_string()) return invalid(key, "expected a string");
    return (*value)->get<std::string>();
}

Result<const nlohmann::json*> Arguments::optional(std::string_view key) const { return lookup(key, false); }

}  // namespace shell
