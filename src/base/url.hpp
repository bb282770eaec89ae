#pragma once
// A small absolute-URL parser for the decisions the application takes on URLs the web
// engine hands it (navigation targets, request origins). The engine has already
// normalised them; the parser still refuses anything it cannot read unambiguously, so a
// look-alike never passes for a trusted host.
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Url {
    std::string scheme;    // lower case, without ':'
    bool has_authority = false;  // "scheme://..." form
    std::string userinfo;  // as written, without '@'
    // Lower case for the special schemes (http, https, ws, wss, ftp, file); the host of
    // any other scheme is opaque and kept as written, as browsers keep it, so that a
    // custom scheme can tell "app" from "APP". IPv6 literals keep their brackets.
    std::string host;
    std::optional<unsigned> port;  // only when written and not the scheme's default
    std::string path;      // for URLs without authority: everything after ':' up to '?'/'#'
    // Without '?' and '#'. Nothing when the URL has none; empty when it ends in a bare
    // '?' or '#', which a URL written back out must keep.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Parses an absolute URL; nullopt when it is relative, malformed or ambiguous.
    static std::optional<Url> parse(std::string_view text);

    // "scheme://host[:port]" for URLs with an authority, "null" otherwise.
    std::string origin() const;
};

// Decodes "%XX" escapes. Nullopt when an escape is cut short or not hexadecimal; every
// other character stands for itself ('+' included).
std::optional<std::string> percent_decode(std::string_view text);

// Default port of the special schemes (http 80, https 443, ws 80, wss 443), or 0.
unsigned default_port(std::string_view scheme);

}  // namespace base
