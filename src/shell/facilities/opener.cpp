#include "shell/facilities/opener.hpp"

#include "base/url.hpp"
#include "platform/utf8_path.hpp"
#include "shell/app.hpp"
#include "shell/bridge/arguments.hpp"

namespace shell {
namespace {

// An item to reveal is named by an absolute path to something that exists. The path
// only travels to the file manager as a file URL; nothing is opened or run.
Result<std::filesystem::path> item_to_reveal(const std::string& text) {
    if (text.find('\0') != std::string::npos) return fail("invalid path: it holds a NUL character");
    std::filesystem::path path = platform::path_from_utf8(text);
    if (!path.is_absolute()) return fail("cannot reveal " + text + ": the path is not absolute");
    path = path.lexically_normal();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return fail("cannot reveal " + text + ": there is no such file");
    return path;
}

}  // namespace

bool opener_allows_scheme(std::string_view url) {
    auto parsed = base::Url::parse(url);
    if (!parsed) return false;
    const auto& s = parsed->scheme;
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

Result<void> Opener::initialise(AppHandle& app) {
    // The bridge and the facilities live and end together with the application, so
    // the handlers may hold the facility itself.
    app.bridge().add_operation("opener:open-url", [this](AppHandle, Invocation call, Responder reply) {
        auto url = Arguments(call.body).string("url");
        if (!url) return reply(Reply::failure(url.error().message));
        if (auto opened = open_url(*url); !opened) return reply(Reply::failure(opened.error().message));
        reply(Reply::success(nullptr));
    });
    app.bridge().add_operation("opener:reveal-item", [this](AppHandle, Invocation call, Responder reply) {
        auto text = Arguments(call.body).string("path");
        if (!text) return reply(Reply::failure(text.error().message));
        auto path = item_to_reveal(*text);
        if (!path) return reply(Reply::failure(path.error().message));
        reveal_item(*path, [reply = std::move(reply)](Result<void> shown) mutable {
            reply(shown ? Reply::success(nullptr) : Reply::failure(shown.error().message));
        });
    });
    return {};
}

}  // namespace shell
