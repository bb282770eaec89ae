// The opener facility on the desktop: GIO picks the default handler for a URL, and the
// file manager shows an item through its D-Bus interface on the session bus.
#include "shell/opener.hpp"

#include <gio/gio.h>

#include <string>

namespace shell {
namespace {

using Done = std::move_only_function<void(Result<void>)>;

std::string take_message(GError* error, std::string_view fallback) {
    if (!error) return std::string(fallback);
    g_dbus_error_strip_remote_error(error);
    std::string message = error->message;
    g_error_free(error);
    return message;
}

// One reveal in flight: the file URL and who to tell.
struct Reveal {
    std::string uri;
    Done done;
};

void shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (answer) {
        g_variant_unref(answer);
        return reveal->done({});
    }
    // Nobody owns the name and nothing can be started for it: there is no file manager.
    const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
    std::string message = take_message(error, "no answer");
    reveal->done(fail((absent ? "no file manager answered: " : "the file manager did not show the item: ") + message));
}

void connected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) return reveal->done(fail("no file manager answered: no session bus: " + take_message(error, "?")));
    const char* uris[] = {reveal->uri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, shown, reveal.release());
    g_object_unref(bus);
}

class GioOpener final : public Opener {
public:
    Result<void> open_url(std::string_view url) override {
        if (!opener_allows_scheme(url))
            return fail("refusing to open " + std::string(url) + ": only http, https, mailto and tel links are opened");
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error))
            return fail(take_message(error, "no handler"));
        return {};
    }

    void reveal_item(const std::filesystem::path& path, Done done) override {
        GError* error = nullptr;
        char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (!uri) return done(fail("cannot name " + path.string() + " as a file URL: " + take_message(error, "?")));
        auto* reveal = new Reveal{uri, std::move(done)};
        g_free(uri);
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, reveal);
    }
};

}  // namespace

std::shared_ptr<Opener> Opener::create() { return std::make_shared<GioOpener>(); }

}  // namespace shell
