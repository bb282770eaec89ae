#include "shell/opener.hpp"

#include "shell/url.hpp"

namespace shell {

bool opener_allows_scheme(std::string_view url) {
    auto parsed = Url::parse(url);
    if (!parsed) return false;
    const auto& s = parsed->scheme;
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

}  // namespace shell
