#include "shell/bridge/json.hpp"

namespace shell {

Result<std::string> to_json_text(const nlohmann::json& value) {
    // nlohmann::json has no sorted-key guarantee of its own beyond std::map, which it
    // uses for objects: members come out in byte order. dump() throws on invalid UTF-8.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail("not valid JSON");
    return value;
}

}  // namespace shell
