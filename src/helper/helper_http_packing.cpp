#include "helper/helper_http_packing.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "helper/http_syntax.hpp"
#include "platform/temporary_file.hpp"
#include "shell/bridge/json.hpp"

namespace zel::forwarding {

std::size_t packed_meta_bound(const std::vector<HeaderField>& headers) {
    // Escaping at most doubles a visible-ASCII text; each member adds two pairs of quotes,
    // a colon and a comma.
    std::size_t bound = 4 + std::string_view(R"({"headers":{},"status":65535})").size();
    for (const auto& field : headers) bound += 2 * (field.name.size() + field.value.size()) + 6;
    return bound;
}

namespace {

// The length prefix and meta block, or nothing when the meta block cannot be written.
std::optional<std::string> packed_head(const HttpAnswer& answer) {
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& field : answer.headers)
        if (is_visible_ascii(field.value)) fields[field.name] = field.value;  // a later field replaces an earlier one
    nlohmann::json meta = nlohmann::json::object();
    meta["headers"] = std::move(fields);
    meta["status"] = answer.status;
    auto text = shell::to_json_text(meta);
    if (!text) return std::nullopt;
    const auto size = static_cast<std::uint32_t>(text->size());
    std::string prefix{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    prefix += *text;
    return prefix;
}

}  // namespace

std::string package_answer(HttpAnswer answer) {
    auto prefix = packed_head(answer);
    // Only a header name that is not UTF-8 can make the writer fail, and the forwarding
    // step lets none through; should one arrive all the same, the page learns that the
    // answer could not be assembled instead of receiving a broken meta block.
    if (!prefix) return package_answer(text_answer(502, assembly_failed_text));
    std::string out = std::move(answer.body);
    out.insert(0, *prefix);
    return out;
}

std::variant<std::string, shell::FileBody> package_answer_anywhere(HttpAnswer answer) {
    if (!answer.body_file) return package_answer(std::move(answer));
    shell::FileBody body = std::move(*answer.body_file);
    auto prefix = packed_head(answer);
    // The room in front was sized for these fields, so it always holds them.
    if (!prefix || prefix->size() > body.offset ||
        !platform::write_at(body.handle(), *prefix, body.offset - prefix->size()))
        return package_answer(text_answer(502, assembly_failed_text));
    body.offset -= prefix->size();
    body.size += prefix->size();
    return body;
}

}  // namespace zel::forwarding
