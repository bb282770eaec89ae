/*
 * Derives the owner key of body parts and the bridge's cross-origin header values from plain
 * strings, keeping no state between calls.
 */
#include "shell/bridge/transport.hpp"

#include <cctype>

namespace shell {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// The newline keeps the two fields apart; joined directly, "a" with "bc" and "ab" with "c" would
// give the same key.
std::string part_owner(std::string_view origin, std::string_view window) {
    return std::string(origin) + "\n" + std::string(window);
}

HeaderList answer_headers(std::string_view origin) {
    HeaderList headers;
    // Without this header the browser engine keeps a cross-origin answer from the page's script.
    if (!origin.empty() && origin != "null") headers.emplace_back("Access-Control-Allow-Origin", origin);
    headers.emplace_back("Vary", "Origin");
    headers.emplace_back("Cache-Control", "no-store");
    return headers;
}

// For example, "Content-Type, Accept,X-Foo" gives "content-type, x-foo". Empty items between
// commas match neither test and drop out.
std::string preflight_allowed_headers(std::string_view requested) {
    std::string allowed;
    while (!requested.empty()) {
        const auto comma = requested.find(',');
        std::string name(trimmed(requested.substr(0, comma)));
        requested = comma == std::string_view::npos ? std::string_view() : requested.substr(comma + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-type" || name.starts_with("x-")) {
            if (!allowed.empty()) allowed += ", ";
            allowed += name;
        }
    }
    return allowed;
}

}  // namespace shell
