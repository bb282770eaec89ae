#include "app/deep_links.hpp"

#include "app/config.hpp"
#include "app/navigation.hpp"
#include "app/start_record.hpp"
#include "shell/app.hpp"

namespace zel {
namespace {

enum class Part { path, query, fragment };

// Appends `text`, escaping the bytes that may not stand for themselves in that part of
// an https URL (controls, space, non-ASCII and a few marks), so the answer is a URL any
// reader takes the same way. Escapes already in the link stay as they are.
void append_escaped(std::string& out, std::string_view text, Part part) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool escape = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>';
        switch (part) {
        case Part::path: escape = escape || c == '`' || c == '{' || c == '}'; break;
        case Part::query: escape = escape || c == '\''; break;
        case Part::fragment: escape = escape || c == '`'; break;
        }
        if (!escape) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    }
}

}  // namespace

std::optional<std::string> map_deep_link(const base::Url& link) {
    if (link.scheme != config::deep_link_scheme || !link.has_authority) return std::nullopt;
    // The host is compared as the link wrote it: "APP" is not "app".
    std::string_view path;
    std::string target;
    if (link.host == "app") {
        target = config::app_origin;
        path = link.path;
    } else if (link.host == "site") {
        target = config::site_origin;
        path = link.path;
    } else if (link.host == "oauth") {
        target = config::app_origin;
        path = "/oauth.html";
    } else {
        return std::nullopt;
    }
    target.pop_back();  // the origins end in '/', the path brings its own
    if (path.empty()) path = "/";
    append_escaped(target, path, Part::path);
    if (link.query) {
        target += '?';
        append_escaped(target, *link.query, Part::query);
    }
    if (link.fragment) {
        target += '#';
        append_escaped(target, *link.fragment, Part::fragment);
    }
    return target;
}

void handle_deep_links(const shell::AppHandle& app, std::span<const base::Url> links) {
    for (const auto& link : links) {
        auto target = map_deep_link(link);
        if (!target) continue;
        // Until a remote page is up the start page has yet to ask where to go; the link
        // answers it. The navigation passes decide_navigation like any other.
        shell::Window* window = app.window("main");
        if (remote_page_flag().load() && window) {
            window->navigate(*target);
            // Focusing raises the window; a hidden one is not shown here.
            if (window->visible()) window->focus();
        } else if (auto* pending = app.state<PendingDeep>()) {
            pending->park(std::move(*target));
        }
        return;
    }
}

}  // namespace zel
