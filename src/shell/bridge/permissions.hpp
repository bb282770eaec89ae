#pragma once
// The permission registry: which operation a page may call, decided by the operation's
// name, the calling window's label and the calling frame's origin. Grants come in
// capabilities; each capability names windows, whether built-in pages qualify, the
// remote URL patterns that qualify, and the permissions it grants.
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace shell {

struct Permission {
    std::string id;                       // e.g. "allow-app-log"
    std::vector<std::string> operations;  // what it covers, e.g. {"app_log"}
    bool deny = false;                    // a matching deny wins over every allow
};

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;
    bool local = true;                     // built-in pages qualify
    std::vector<std::string> remote_urls;  // patterns such as "https://example.com/*"
    std::vector<std::string> permissions;  // permission ids

    // Reads the JSON form {"identifier", "description", "windows", "local",
    // "remote": {"urls": [...]}, "permissions": [...]}.
    static Result<Capability> parse(std::string_view json);
};

class PermissionRegistry {
public:
    // `local_origin` is the origin of the built-in pages, e.g. "app://localhost".
    PermissionRegistry(std::vector<Permission> permissions, std::string local_origin);

    // Refuses a capability that reuses an identifier, names an unknown permission or
    // holds a URL pattern that does not parse.
    Result<void> add(Capability capability);

    // `origin` is the calling frame's origin (or any URL on it). An empty or opaque
    // ("null") origin is never allowed.
    bool allows(std::string_view operation, std::string_view window, std::string_view origin) const;

private:
    bool origin_matches(const Capability& cap, std::string_view origin) const;
    const Permission* find(std::string_view id) const;

    std::vector<Permission> permissions_;
    std::string local_origin_;
    mutable std::shared_mutex mutex_;
    std::vector<Capability> capabilities_;
};

// Matches a URL against a pattern "scheme://host[:port]/path-glob" where '*' in the path
// stands for any run of characters. Scheme, host and port compare exactly.
bool url_matches_pattern(std::string_view url, std::string_view pattern);

}  // namespace shell
