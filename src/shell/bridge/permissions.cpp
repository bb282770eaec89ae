/*
 * Decides whether an operation may be called from a given window and origin. Capabilities are read
 * from JSON by Capability::parse, checked by add() against the permissions fixed at construction,
 * and then consulted by allows(). Nothing is granted by default: a call needs a capability that
 * matches both its window and its origin and holds a permission covering the operation. The
 * capability list is the shared state, guarded by a mutex that add() takes exclusively and
 * allows() takes shared.
 */
#include "shell/bridge/permissions.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/url.hpp"
#include "base/wildcard.hpp"

namespace shell {
namespace {

// A missing key gives an empty list, while a single item that is not text fails the whole list.
Result<std::vector<std::string>> string_list(const nlohmann::json& doc, const char* key) {
    std::vector<std::string> out;
    auto it = doc.find(key);
    if (it == doc.end()) return out;
    if (!it->is_array()) return fail(std::string("\"") + key + "\" is not a list");
    for (const auto& item : *it) {
        if (!item.is_string()) return fail(std::string("\"") + key + "\" holds a non-text item");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

// The wildcard applies to the path alone; a '*' in the pattern's host is compared literally. A URL
// with user information never matches, whatever the pattern.
bool url_matches_pattern(std::string_view url, std::string_view pattern) {
    auto u = base::Url::parse(url);
    auto p = base::Url::parse(pattern);
    if (!u || !p || !u->has_authority || !p->has_authority) return false;
    if (!u->userinfo.empty()) return false;
    return u->scheme == p->scheme && u->host == p->host && u->port == p->port &&
           base::wildcard_match(p->path, u->path);
}

Result<Capability> Capability::parse(std::string_view json) {
    auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return fail("capability is not a JSON object");
    Capability cap;
    // An optional key that is absent leaves `into` untouched; one that is present must still be
    // text.
    auto text = [&](const char* key, std::string& into, bool required) -> Result<void> {
        auto it = doc.find(key);
        if (it == doc.end()) return required ? fail(std::string("missing \"") + key + "\"") : Result<void>{};
        if (!it->is_string()) return fail(std::string("\"") + key + "\" is not text");
        into = it->get<std::string>();
        return {};
    };
    ZEL_TRY(text("identifier", cap.identifier, true));
    ZEL_TRY(text("description", cap.description, false));
    if (cap.identifier.empty()) return fail("empty \"identifier\"");
    auto windows = string_list(doc, "windows");
    auto permissions = string_list(doc, "permissions");
    if (!windows) return base::failure_of(windows);
    if (!permissions) return base::failure_of(permissions);
    cap.windows = std::move(*windows);
    cap.permissions = std::move(*permissions);
    // Without this key `local` stays true, so a capability that lists just remote URLs covers the
    // built-in pages as well.
    if (auto it = doc.find("local"); it != doc.end()) {
        if (!it->is_boolean()) return fail("\"local\" is not a boolean");
        cap.local = it->get<bool>();
    }
    if (auto it = doc.find("remote"); it != doc.end()) {
        if (!it->is_object()) return fail("\"remote\" is not an object");
        auto urls = string_list(*it, "urls");
        if (!urls) return base::failure_of(urls);
        cap.remote_urls = std::move(*urls);
    }
    return cap;
}

PermissionRegistry::PermissionRegistry(std::vector<Permission> permissions, std::string local_origin)
    : permissions_(std::move(permissions)), local_origin_(std::move(local_origin)) {}

// The pointer leads into permissions_, which no method changes after construction, so it stays
// valid and needs no lock.
const Permission* PermissionRegistry::find(std::string_view id) const {
    auto it = std::ranges::find(permissions_, id, &Permission::id);
    return it == permissions_.end() ? nullptr : &*it;
}

Result<void> PermissionRegistry::add(Capability capability) {
    // allows() dereferences what find() returns for these ids, so an unknown one must never get
    // into the list.
    for (const auto& id : capability.permissions)
        if (!find(id)) return fail("capability " + capability.identifier + " names unknown permission " + id);
    for (const auto& pattern : capability.remote_urls) {
        auto url = base::Url::parse(pattern);
        if (!url || !url->has_authority) return fail("capability " + capability.identifier + " has a bad URL pattern " + pattern);
    }
    // One exclusive lock spans the duplicate search and the insertion; otherwise two threads could
    // both add the same identifier.
    std::unique_lock lock(mutex_);
    if (std::ranges::find(capabilities_, capability.identifier, &Capability::identifier) != capabilities_.end())
        return fail("capability " + capability.identifier + " exists already");
    capabilities_.push_back(std::move(capability));
    return {};
}

bool PermissionRegistry::origin_matches(const Capability& cap, std::string_view origin) const {
    auto url = base::Url::parse(origin);
    if (!url) return false;
    std::string serialised = url->origin();
    if (serialised == "null") return false;
    // For the built-in origin the `local` flag decides alone, and the remote patterns are not
    // consulted.
    if (serialised == local_origin_) return cap.local;
    // Grants are per origin: the root of the origin stands for every page on it.
    serialised += '/';
    return std::ranges::any_of(cap.remote_urls, [&](const std::string& pattern) {
        return url_matches_pattern(serialised, pattern);
    });
}

bool PermissionRegistry::allows(std::string_view operation, std::string_view window,
                                std::string_view origin) const {
    if (origin.empty() || origin == "null") return false;
    bool allowed = false;
    std::shared_lock lock(mutex_);
    for (const auto& cap : capabilities_) {
        if (std::ranges::find(cap.windows, window) == cap.windows.end()) continue;
        if (!origin_matches(cap, origin)) continue;
        for (const auto& id : cap.permissions) {
            const Permission* perm = find(id);
            if (std::ranges::find(perm->operations, operation) == perm->operations.end()) continue;
            // An allow is merely remembered while the loop goes on, because a later capability may
            // still deny. If one matching capability allows the operation and the next denies it,
            // the answer is false. A deny counts only when its own capability matches the window
            // and origin.
            if (perm->deny) return false;
            allowed = true;
        }
    }
    return allowed;
}

}  // namespace shell
