// The opener facility on the desktop: GIO picks the default handler for the URL.
#include "shell/opener.hpp"

#include <gio/gio.h>

#include <string>

namespace shell {
namespace {

class GioOpener final : public Opener {
public:
    Result<void> open_url(std::string_view url) override {
        if (!opener_allows_scheme(url)) return fail("refusing to open " + std::string(url));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "no handler";
            if (error) g_error_free(error);
            return fail(std::move(message));
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<Opener> Opener::create() { return std::make_shared<GioOpener>(); }

}  // namespace shell
