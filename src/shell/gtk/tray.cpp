// The tray on the desktop: a StatusNotifierItem on the session bus, with its menu as
// com.canonical.dbusmenu. A notification area (the "host") finds items through the
// org.kde.StatusNotifierWatcher service, so the item registers there whenever a watcher
// is on the bus, including one that starts or restarts after the application did.
#include "shell/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/app.hpp"
#include "shell/gtk/dbus_menu.hpp"
#include "shell/gtk/handles.hpp"

namespace shell {
namespace {

using detail::GErrorPtr;
using detail::GObjectPtr;
using detail::GVariantPtr;

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* watcher_interface = "org.kde.StatusNotifierWatcher";

constexpr const char* interface_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Hosts pick the image closest to the size they draw at; these cover panels from small
// to large, and the largest stays modest on the bus.
constexpr std::array pixmap_sizes = {16, 22, 24, 32, 48, 64};

// The icon as the protocol carries images: square ARGB32 pixels in network byte order.
Result<GVariantPtr> icon_pixmaps(const std::string& png) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GErrorPtr error;
    if (!loader || !gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), error.out()) ||
        !gdk_pixbuf_loader_close(loader, error.out()))
        return fail("the application icon cannot be read: " + error.message("not a PNG image"));
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!image) return fail("the application icon cannot be read: no image in it");

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (int size : pixmap_sizes) {
        GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_HYPER));
        if (!scaled) return fail("the application icon cannot be scaled to " + std::to_string(size) + " px");
        GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0));
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
        std::string argb;
        argb.reserve(static_cast<std::size_t>(size * size * 4));
        for (int y = 0; y < size; ++y) {
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < size; ++x) {
                const guchar* p = row + x * 4;
                argb += {char(p[3]), char(p[0]), char(p[1]), char(p[2])};
            }
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", size, size, bytes);
    }
    return GVariantPtr(g_variant_ref_sink(g_variant_builder_end(&list)));
}

// The bus name the item is known by, as the protocol's hosts expect it.
std::string item_bus_name() { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"; }

class StatusNotifierTray final : public Tray {
public:
    StatusNotifierTray(TrayOptions options, GVariantPtr pixmaps, std::string theme_path)
        : options_(std::move(options)),
          pixmaps_(std::move(pixmaps)),
          theme_path_(std::move(theme_path)),
          menu_(options_.menu, [this](std::string_view id) {
              if (options_.on_menu) options_.on_menu(id);
          }),
          cancellable_(g_cancellable_new()) {}

    ~StatusNotifierTray() override {
        g_cancellable_cancel(cancellable_);
        if (watch_) g_bus_unwatch_name(watch_);
        if (!bus_) return;
        for (unsigned id : subscriptions_)
            if (id) g_dbus_connection_signal_unsubscribe(bus_, id);
        if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    }

    bool shown() const override { return host_ && registered_; }

    bool shown_now() const override {
        if (!bus_ || name_.empty()) return false;
        GErrorPtr error;
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "GetAll",
            g_variant_new("(s)", watcher_interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            shown_now_timeout_ms, nullptr, error.out()));
        // No watcher on the bus: nothing can show the icon.
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            return false;
        if (!reply) return shown();
        GVariantPtr properties(g_variant_get_child_value(reply.get(), 0));
        gboolean host = FALSE;
        if (!g_variant_lookup(properties.get(), "IsStatusNotifierHostRegistered", "b", &host) || !host) return false;
        GVariantPtr items(g_variant_lookup_value(properties.get(), "RegisteredStatusNotifierItems", G_VARIANT_TYPE("as")));
        if (!items) return shown();
        const char* unique = g_dbus_connection_get_unique_name(bus_);
        GVariantIter iter;
        g_variant_iter_init(&iter, items.get());
        const char* item;
        while (g_variant_iter_next(&iter, "&s", &item))
            if (names_us(item, unique)) return true;
        return false;
    }

    Result<void> start() {
        GErrorPtr error;
        bus_ = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        // Without a session bus no notification area can ever reach the icon, and no
        // later start can reach this process either: a window closed to the tray would
        // be lost for good. That is a desktop session too broken to run in.
        if (!bus_) return fail("no session bus for the tray icon: " + error.message("?"));

        detail::Owned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(interface_xml, error.out()));
        if (!node) return fail("the tray's interface does not parse: " + error.message("?"));
        static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, item_path, node->interfaces[0], &vtable, this, nullptr,
                                                          error.out());
        if (!registration_) return fail(std::string("cannot publish the tray icon: ") + error.message("?"));
        ZEL_TRY(menu_.publish(bus_, menu_path));

        // The name is ours alone (it holds the process id), so a refusal means the bus
        // is unusable rather than busy.
        name_ = item_bus_name();
        GVariantPtr owned(g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
        guint32 answer = 0;
        if (owned) g_variant_get(owned.get(), "(u)", &answer);
        if (answer != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */)
            return fail("cannot take the tray icon's bus name " + name_ + ": " + error.message("refused"));

        subscriptions_[0] = g_dbus_connection_signal_subscribe(bus_, watcher_name, watcher_interface, nullptr, watcher_path,
                                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this,
                                                               nullptr);
        subscriptions_[1] = g_dbus_connection_signal_subscribe(
            bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, this, nullptr);
        // Runs `watcher_appeared` now if a watcher is there, and each time one appears.
        watch_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                                watcher_vanished, this, nullptr);
        return {};
    }

private:
    // A reply that arrives after the watcher it was asked of has gone says nothing about
    // the present one; each appearance of a watcher starts a new round.
    struct Pending {
        StatusNotifierTray* self;
        unsigned round;
    };

    // The tray an answer to one of its calls is for, with the reply (empty on an error);
    // nullptr when the call was cancelled or belongs to a watcher that has since gone.
    // The longest shown_now() holds the main thread: a watcher that takes longer is
    // stuck, and the last thing heard from it is the better answer.
    static constexpr int shown_now_timeout_ms = 1000;

    // Watchers name an item by the service it registered with, some with its path
    // appended, some by the unique name of its connection.
    bool names_us(std::string_view name, const char* unique) const {
        auto names = [&](std::string_view ours) { return name == ours || name.starts_with(std::string(ours) + "/"); };
        return names(name_) || (unique && names(unique));
    }

    // Called after every change of what the watcher said: tells the application when
    // the icon has come into a notification area or gone from it.
    void changed() {
        const bool now = shown();
        if (now == reported_) return;
        reported_ = now;
        if (options_.on_shown) options_.on_shown(now);
    }

    static StatusNotifierTray* answered(GObject* source, GAsyncResult* result, gpointer data, GVariantPtr& reply,
                                        GErrorPtr& error) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        reply = GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return nullptr;
        return pending->round == pending->self->round_ ? pending->self : nullptr;
    }

    static void watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        ++self->round_;
        self->host_ = self->registered_ = self->registering_ = false;
        self->changed();
        self->register_item();
    }

    static void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        ++self->round_;
        self->host_ = self->registered_ = self->registering_ = false;
        self->changed();
    }

    void register_item() {
        registering_ = true;
        g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_interface, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                               registered, new Pending{this, round_});
    }

    static void registered(GObject* source, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GVariantPtr reply;
        auto* self = answered(source, result, data, reply, error);
        if (!self) return;
        self->registering_ = false;
        if (!reply) {
            // A watcher may take its name a moment before it serves its object, and then
            // refuses what arrives in between. The icon is registered again when a
            // notification area registers with it, which is the only time it matters;
            // meanwhile the application runs on without it.
            std::fprintf(stderr, "the tray icon is not registered yet: %s\n", error.message("?").c_str());
            return;
        }
        self->registered_ = true;
        self->ask_for_host();
    }

    // The watcher says whether a host is registered, but not every watcher announces a
    // host leaving; so this is asked again whenever a name leaves the bus.
    void ask_for_host() {
        g_dbus_connection_call(bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", watcher_interface, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, host_answered,
                               new Pending{this, round_});
    }

    static void host_answered(GObject* source, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GVariantPtr reply;
        auto* self = answered(source, result, data, reply, error);
        if (!self) return;
        if (!reply) {
            self->host_ = false;
            self->changed();
            return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        GVariantPtr owned(value);
        self->host_ = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        self->changed();
    }

    static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal_name,
                                  GVariant* parameters, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::string_view signal = signal_name;
        if (signal == "StatusNotifierHostRegistered" || signal == "StatusNotifierHostUnregistered") {
            if (self->registered_)
                self->ask_for_host();
            else if (!self->registering_ && signal == "StatusNotifierHostRegistered")
                self->register_item();
        } else if (signal == "StatusNotifierItemUnregistered" &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
            const char* service;
            g_variant_get(parameters, "(&s)", &service);
            if (self->names_us(service, g_dbus_connection_get_unique_name(self->bus_))) {
                self->registered_ = false;
                self->changed();
            }
        }
    }

    static void on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                      GVariant* parameters, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const char *name, *old_owner, *new_owner;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        // A name leaving may be the host; the watcher knows whether it was.
        if (*old_owner && !*new_owner && self->registered_ && self->host_) self->ask_for_host();
    }

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method_name, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::string_view method = method_name;
        TrayEvent event;
        if (method == "Activate")
            event = TrayEvent::activate;
        else if (method == "SecondaryActivate")
            event = TrayEvent::secondary_activate;
        else if (method == "ContextMenu")
            event = TrayEvent::context_menu;
        else if (method == "Scroll")
            event = TrayEvent::scroll;
        else
            return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                         "no method %s", method_name);
        // Answered first: the host waits for the answer, not for what the click does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (self->options_.on_event) self->options_.on_event(event);
    }

    static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property_name,
                            GError** error, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const auto& o = self->options_;
        const std::string_view property = property_name;
        auto text = [](const std::string& value) { return g_variant_new_string(value.c_str()); };
        auto no_pixmaps = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return text(o.id);
        if (property == "Title") return text(o.tooltip);
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconName") return text(o.icon_name);
        if (property == "IconThemePath") return text(self->theme_path_);
        if (property == "IconPixmap") return g_variant_ref(self->pixmaps_.get());
        if (property == "OverlayIconName" || property == "AttentionIconName" || property == "AttentionMovieName")
            return g_variant_new_string("");
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
        if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), o.tooltip.c_str(), "");
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (property == "Menu") return g_variant_new_object_path(menu_path);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
        return nullptr;
    }

    TrayOptions options_;
    GVariantPtr pixmaps_;
    std::string theme_path_;
    detail::DbusMenu menu_;
    GObjectPtr<GCancellable> cancellable_;
    GObjectPtr<GDBusConnection> bus_;
    std::string name_;
    unsigned registration_ = 0;
    unsigned watch_ = 0;
    std::array<unsigned, 2> subscriptions_{};
    unsigned round_ = 0;
    bool host_ = false;        // the watcher said a host is registered
    bool reported_ = false;    // what on_shown last said
    bool registered_ = false;  // the watcher accepted the icon and has not dropped it
    bool registering_ = false; // a registration awaits the watcher's answer
};

// Where a host finds the themed icon when the application runs from its build folder,
// which no desktop searches; an installed application's icons are in the usual places.
std::string icon_theme_path(const AppHandle& app) {
    auto resources = app.resource_dir();
    if (!resources) return {};
    std::error_code ec;
    auto icons = *resources / "icons";
    return std::filesystem::is_directory(icons, ec) ? icons.string() : std::string();
}

}  // namespace

Result<std::shared_ptr<Tray>> Tray::create(const AppHandle& app, TrayOptions options) {
    auto pixmaps = icon_pixmaps(options.icon_png);
    if (!pixmaps) return base::failure_of(pixmaps);
    auto tray = std::make_shared<StatusNotifierTray>(std::move(options), std::move(*pixmaps), icon_theme_path(app));
    ZEL_TRY(tray->start());
    return tray;
}

}  // namespace shell
