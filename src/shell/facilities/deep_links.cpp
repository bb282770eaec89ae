#include "shell/facilities/deep_links.hpp"

#include <algorithm>
#include <cstdio>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "shell/app.hpp"
#include "shell/bridge/json.hpp"
#include "shell/facilities/single_instance.hpp"

namespace shell {

std::vector<std::string> find_deep_links(std::span<const std::string> args, std::span<const std::string> schemes) {
    std::vector<std::string> links;
    for (const auto& arg : args.subspan(std::min<std::size_t>(1, args.size()))) {
        if (!base::is_utf8(arg)) continue;
        auto url = base::Url::parse(arg);
        if (url && std::ranges::find(schemes, url->scheme) != schemes.end()) links.push_back(arg);
    }
    return links;
}

Result<void> DeepLinks::initialise(AppHandle& app) {
    start_urls_ = find_deep_links(app.args(), schemes_);
    if (auto single = app.facility<SingleInstance>())
        single->observe([this](const AppHandle& handle, const HandOver& hand_over) { report(handle, hand_over.args); });
    return {};
}

void DeepLinks::report(const AppHandle& app, std::span<const std::string> args) const {
    auto links = find_deep_links(args, schemes_);
    if (links.empty() || !listener_) return;
    // The links are UTF-8 by construction, so writing them cannot fail; were it to, the
    // listener would get a list nobody sent, so it gets none.
    auto payload = to_json_text(nlohmann::json(links));
    if (!payload) return (void)std::fprintf(stderr, "deep links dropped: %s\n", payload.error().message.c_str());
    listener_(app, *payload);
}

}  // namespace shell
