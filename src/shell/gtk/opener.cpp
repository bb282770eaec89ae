// The opener facility on the desktop: GIO picks the default handler for a URL, and the
// file manager shows an item through its D-Bus interface on the session bus.
#include "shell/facilities/opener.hpp"

#include <gio/gio.h>

#include <string>

#include "shell/gtk/handles.hpp"

namespace shell {
namespace {

using detail::GCharPtr;
using detail::GErrorPtr;
using detail::GObjectPtr;
using Done = std::move_only_function<void(Result<void>)>;

// A failure's message; a D-Bus failure's without the remote error name in front of it.
std::string error_text(GErrorPtr& error, std::string_view fallback) {
    if (error) g_dbus_error_strip_remote_error(error.get());
    return error.message(fallback);
}

// One reveal in flight: the file URL and who to tell.
struct Reveal {
    std::string uri;
    Done done;
};

void shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GErrorPtr error;
    detail::GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (answer) return reveal->done({});
    // Nobody owns the name and nothing can be started for it: there is no file manager.
    const bool absent = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
    std::string message = error_text(error, "no answer");
    reveal->done(fail((absent ? "no file manager answered: " : "the file manager did not show the item: ") + message));
}

void connected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GErrorPtr error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
    if (!bus) return reveal->done(fail("no file manager answered: no session bus: " + error_text(error, "?")));
    const char* uris[] = {reveal->uri.c_str(), nullptr};
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, shown, reveal.release());
}

class GioOpener final : public Opener {
public:
    Result<void> open_url(std::string_view url) override {
        if (!opener_allows_scheme(url))
            return fail("refusing to open " + std::string(url) + ": only http, https, mailto and tel links are opened");
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, error.out()))
            return fail(error_text(error, "no handler"));
        return {};
    }

    void reveal_item(const std::filesystem::path& path, Done done) override {
        GErrorPtr error;
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
        if (!uri) return done(fail("cannot name " + path.string() + " as a file URL: " + error_text(error, "?")));
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, new Reveal{uri.get(), std::move(done)});
    }
};

}  // namespace

std::shared_ptr<Opener> Opener::create() { return std::make_shared<GioOpener>(); }

}  // namespace shell
