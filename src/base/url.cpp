/*
 * Splits an absolute URL into its parts and writes its origin back out for comparison. Parsing
 * narrows the text step by step: the scheme comes off the front, the fragment and query off the
 * end, then the authority gives up userinfo, port and host, and the remainder is the path. Input
 * that breaks a rule on the way yields nullopt, not a partly filled result. No state is kept
 * between calls.
 */
#include "base/url.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"

namespace base {
namespace {

using namespace base::ascii;


// The comparison is exact, so the scheme must already be in lower case; parse passes its lowered
// copy.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// Characters a registered host name may hold once the engine has normalised it.
// Percent signs, spaces and the other forbidden host code points are refused rather
// than decoded, because a host we cannot compare byte for byte must not match.
bool valid_host_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: for "%4" i + 2 equals the size 2 and is refused,
        // while "%41" has size 3 and gives 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = ascii::hex_value(text[i + 1]), low = ascii::hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits, and the loop's own step passes the '%'. Decoded output is not
        // decoded again: "%2541" gives "%41".
        i += 2;
    }
    return out;
}

unsigned default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

std::optional<Url> Url::parse(std::string_view text) {
    // Leading and trailing C0 controls and spaces are stripped by every URL parser;
    // anything else unusual is a reason to refuse.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    // The trimming above took these from both ends, so one found here sits inside the URL.
    for (char c : text)
        if (c == '\t' || c == '\n' || c == '\r') return std::nullopt;

    Url url;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        url.scheme.push_back(to_lower(c));
    }
    std::string rest(text.substr(colon + 1));
    const bool special = is_special(url.scheme);
    if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

    auto cut = [&](char mark, std::optional<std::string>& into) {
        auto at = rest.find(mark);
        if (at == std::string::npos) return;
        into = rest.substr(at + 1);
        rest.resize(at);
    };
    // The fragment is cut first because it may hold a '?' of its own: "/p?x#y?z" gives query "x"
    // and fragment "y?z".
    cut('#', url.fragment);
    cut('?', url.query);

    if (rest.starts_with("//")) {
        url.has_authority = true;
        std::string_view after(rest);
        after.remove_prefix(2);
        auto slash = after.find('/');
        std::string_view authority = after.substr(0, slash);
        url.path = slash == std::string_view::npos ? std::string() : std::string(after.substr(slash));
        // The last '@' ends the userinfo, so "u@x@host" has userinfo "u@x" and host "host".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userinfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view hostport = authority;
        std::string_view port_text;
        if (hostport.starts_with('[')) {
            auto close = hostport.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            for (char c : hostport.substr(1, close - 1))
                if (!(is_hex(c) || c == ':' || c == '.'))
                    return std::nullopt;
            url.host.assign(hostport.substr(0, close + 1));
            auto tail = hostport.substr(close + 1);
            if (!tail.empty()) {
                if (tail[0] != ':') return std::nullopt;
                port_text = tail.substr(1);
            }
        } else {
            // Splitting at the last ':' leaves an earlier one in the host, where the character
            // check refuses it, as in "a:b:80".
            if (auto pc = hostport.rfind(':'); pc != std::string_view::npos) {
                port_text = hostport.substr(pc + 1);
                hostport = hostport.substr(0, pc);
            }
            for (char c : hostport) {
                if (!valid_host_char(c)) return std::nullopt;
            }
            url.host.assign(hostport);
        }
        if (special)
            for (auto& c : url.host) c = to_lower(c);
        // A ':' with nothing after it counts as no port.
        if (!port_text.empty()) {
            unsigned port = 0;
            auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
            // The number must use up the whole text: "80x" stops early, and a value too large for
            // unsigned sets ec.
            if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
                return std::nullopt;
            if (port != default_port(url.scheme)) url.port = port;
        }
        if (special && url.scheme != "file" && url.host.empty()) return std::nullopt;
        if (special && url.path.empty()) url.path = "/";
    } else {
        if (special) return std::nullopt;  // "https:foo" is not a form the engine produces
        url.path = rest;
    }
    return url;
}

std::string Url::origin() const {
    if (!has_authority || host.empty()) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

}  // namespace base
