/*
 * Picks the application's own links out of command lines. Links from this process's start are kept
 * for later reading, while those of a later start go straight to the listener; both take the same
 * path through find_deep_links and a second parse.
 */
#include "shell/facilities/deep_links.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "shell/app.hpp"
#include "shell/facilities/single_instance.hpp"

namespace shell {
namespace {

// The links among `args`, parsed: each was found by parsing it, so none is dropped here.
StartLinks start_links_in(std::span<const std::string> args, std::span<const std::string> schemes) {
    StartLinks found;
    for (const auto& text : find_deep_links(args, schemes))
        if (auto url = base::Url::parse(text)) found.links.push_back(std::move(*url));
    return found;
}

}  // namespace

std::vector<std::string> find_deep_links(std::span<const std::string> args, std::span<const std::string> schemes) {
    std::vector<std::string> links;
    // Skips the program path; the min keeps the offset in range when `args` is empty.
    for (const auto& arg : args.subspan(std::min<std::size_t>(1, args.size()))) {
        if (!base::is_utf8(arg)) continue;
        auto url = base::Url::parse(arg);
        if (url && std::ranges::find(schemes, url->scheme) != schemes.end()) links.push_back(arg);
    }
    return links;
}

Result<void> DeepLinks::initialise(AppHandle& app) {
    start_links_ = start_links_in(app.args(), schemes_);
    // Without a single-instance facility there is nothing to observe, and only the process's own
    // links are found.
    if (auto single = app.facility<SingleInstance>())
        single->observe([this](const AppHandle& handle, const HandOver& hand_over) { report(handle, hand_over.args); });
    return {};
}

void DeepLinks::report(const AppHandle& app, std::span<const std::string> args) const {
    auto found = start_links_in(args, schemes_);
    // Links that arrive before a listener is set are dropped, not queued.
    if (found.links.empty() || !listener_) return;
    listener_(app, found);
}

}  // namespace shell
