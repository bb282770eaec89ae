/*
 * Serves a fixed, flat menu over D-Bus: GLib hands each method call to on_call, which checks entry
 * counts and ids and then builds the reply from items_ through layout and properties. Menu id 0 is
 * the root and id n is items_[n - 1], so an id must pass known() before it is used as an index.
 * Clicks travel the other way, from Event or EventGroup through event() to on_clicked_, after the
 * caller has its reply. Calls arrive only once publish has succeeded, and the destructor ends
 * them.
 */
#include "shell/gtk/dbus_menu.hpp"

#include <algorithm>
#include <string>

namespace shell::detail {
namespace {

// GDBus checks incoming arguments against these signatures before calling on_call, which is why
// the g_variant_get formats there run without a type check. Change a signature here and its format
// string there together.
constexpr const char* interface_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The layout never changes, so it has one revision for the life of the menu.
constexpr guint32 revision = 1;

// A host asks for a handful of items, properties and events at a time. Any caller on the
// session bus may call, so a call with more entries than this is refused before any work
// is done for it: the menu never blocks the main thread or builds a reply the bus would
// not carry (which ends the connection, and the application with it).
constexpr gsize most_entries = 1024;

// Completing the invocation uses it up, so a caller must return straight after this. With the
// limit at 1024, a call with 1024 entries is served and one with 1025 ends here.
void refuse_oversized(GDBusMethodInvocation* invocation, gsize count) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                          "%" G_GSIZE_FORMAT " entries in one call; at most %" G_GSIZE_FORMAT
                                          " are served",
                                          count, most_entries);
}

}  // namespace

// None means all of them. Names are kept once each; callers check the count first.
struct DbusMenu::Wanted {
    // Empty stands for "no filter", which is how both a null list and an empty one come to mean
    // every property.
    std::vector<std::string> names;
    explicit Wanted(GVariant* list) {
        if (!list) return;
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* name;
        // The "&s" format lends a pointer into the list, so each name is copied to outlive it.
        // Every new name is compared with those already kept, about 524,000 comparisons for 1024
        // distinct names, hence the count check beforehand.
        while (g_variant_iter_next(&iter, "&s", &name))
            if (std::ranges::find(names, name) == names.end()) names.emplace_back(name);
    }
    static bool too_many(GVariant* list) { return list && g_variant_n_children(list) > most_entries; }
    bool operator()(std::string_view name) const { return names.empty() || std::ranges::find(names, name) != names.end(); }
};

// GDBus holds a bare pointer to this object, so the registration must end before the members go.
// bus_ still holds its reference here, as members are destroyed after this body. If publish never
// succeeded, there is nothing to undo.
DbusMenu::~DbusMenu() {
    if (bus_ && registration_) g_dbus_connection_unregister_object(bus_, registration_);
}

// Call it once per object, as there is room for a single registration. bus_ is set last, so after
// a failure the destructor has nothing to unregister.
Result<void> DbusMenu::publish(GDBusConnection* bus, const char* path) {
    GErrorPtr error;
    // Needed only until the registration below, which takes its own reference on the interface
    // description.
    Owned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(interface_xml, error.out()));
    if (!node) return fail("the menu's interface does not parse: " + error.message("?"));
    // The empty third slot is the property setter; every property in interface_xml is read-only.
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, error.out());
    // GDBus returns 0 for a failed registration, for instance when the path already carries this
    // interface.
    if (!registration_) return fail(std::string("cannot publish the menu at ") + path + ": " + error.message("?"));
    bus_ = GObjectPtr<GDBusConnection>::ref(bus);
    return {};
}

// The id must be known: -1 would index far outside items_. The dictionary comes back as a floating
// reference, so the caller must either place it in another variant or sink it.
GVariant* DbusMenu::properties(int id, const Wanted& wanted) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // Each value arrives floating. The builder takes over a wanted one; an unwanted one has no
    // owner yet, so it is sunk and released here or it would leak.
    auto add = [&](const char* name, GVariant* value) {
        if (wanted(name))
            g_variant_builder_add(&builder, "{sv}", name, value);
        else
            g_variant_unref(g_variant_ref_sink(value));
    };
    if (id == 0) {
        add("children-display", g_variant_new_string("submenu"));
    } else {
        const auto& item = items_[static_cast<std::size_t>(id - 1)];
        add("type", g_variant_new_string("standard"));
        add("label", g_variant_new_string(item.label.c_str()));
        add("enabled", g_variant_new_boolean(TRUE));
        add("visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

// Builds one node as id, properties and children. With two items, parent 0 and depth -1 give node
// 0 holding nodes 1 and 2, each with an empty child list; parent 2 gives node 2 alone. Any depth
// other than 0 has the same result, as the tree is one level deep.
GVariant* DbusMenu::layout(int parent, int depth, const Wanted& wanted) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Items have no children of their own: only the root has any, and a depth of 0 asks
    // for the node alone.
    if (parent == 0 && depth != 0) {
        for (int id = 1; id <= static_cast<int>(items_.size()); ++id) {
            // The protocol wants a child list even on a leaf. g_variant_new uses the builder up,
            // so each item needs a fresh one.
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
            g_variant_builder_add(&children, "v", g_variant_new("(i@a{sv}av)", id, properties(id, wanted), &none));
        }
    }
    return g_variant_new("(i@a{sv}av)", parent, properties(parent, wanted), &children);
}

bool DbusMenu::event(int id, std::string_view kind) {
    if (!known(id)) return false;
    // Hosts also report the menu opening and closing and the pointer hovering; only a
    // click on an item is a choice.
    if (id != 0 && kind == "clicked" && on_clicked_) on_clicked_(items_[static_cast<std::size_t>(id - 1)].id);
    return true;
}

// Each path must complete the invocation exactly once, since the caller waits for an answer and
// completing it gives up our reference. That is why the refusals are returned from directly.
void DbusMenu::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method_name,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusMenu*>(data);
    const std::string_view method = method_name;
    auto refuse = [invocation](int id) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item has the id %d", id);
    };

    if (method == "GetLayout") {
        gint32 parent = 0, depth = 0;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        GVariantPtr names_owned(names);
        // Checked before Wanted is built, because removing duplicates is the costly part.
        if (Wanted::too_many(names)) return refuse_oversized(invocation, g_variant_n_children(names));
        if (!self->known(parent)) return refuse(parent);
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", revision, self->layout(parent, depth, Wanted(names))));
    }

    if (method == "GetGroupProperties") {
        GVariant *ids, *names;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        GVariantPtr ids_owned(ids), names_owned(names);
        gsize count = 0;
        // The array is lent by ids, so ids_owned has to stay alive while list is read.
        const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        if (count > most_entries) return refuse_oversized(invocation, count);
        if (Wanted::too_many(names)) return refuse_oversized(invocation, g_variant_n_children(names));
        Wanted wanted(names);
        // An empty list asks for every item; ids that name nothing are left out, and an
        // id asked for twice is answered once, so the reply is never larger than the menu.
        std::vector<bool> asked(self->items_.size() + 1, count == 0);
        // With three items, asked has slots 0 to 3. The ids 2, 2 and 9 mark only slot 2, as 9 is
        // unknown, so the reply has one entry.
        for (gsize i = 0; i < count; ++i)
            if (self->known(list[i])) asked[static_cast<std::size_t>(list[i])] = true;
        GVariantBuilder found;
        g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
        // Entries come out in id order, not in the order asked for, and an empty request includes
        // the root.
        for (std::size_t id = 0; id < asked.size(); ++id)
            if (asked[id])
                g_variant_builder_add(&found, "(i@a{sv})", static_cast<gint32>(id),
                                      self->properties(static_cast<int>(id), wanted));
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
    }

    if (method == "GetProperty") {
        gint32 id;
        const char* name;
        g_variant_get(parameters, "(i&s)", &id, &name);
        if (!self->known(id)) return refuse(id);
        // Sinking turns the floating dictionary into a reference that GVariantPtr can own. The
        // null list asks for all properties, so the lookup can find whichever one is named.
        GVariantPtr props(g_variant_ref_sink(self->properties(id, Wanted(nullptr))));
        GVariantPtr value(g_variant_lookup_value(props.get(), name, nullptr));
        if (!value)
            return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                         "menu item %d has no property %s", id, name);
        // The lookup already took the value out of its variant box, so it is boxed again for the
        // reply.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    }

    if (method == "Event") {
        gint32 id;
        const char* kind;
        GVariant* detail;
        guint32 timestamp;
        g_variant_get(parameters, "(i&s@vu)", &id, &kind, &detail, &timestamp);
        GVariantPtr detail_owned(detail);
        if (!self->known(id)) return refuse(id);
        // Answered before the choice is acted on: the action may end the application.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        self->event(id, kind);
        return;
    }

    if (method == "EventGroup") {
        GVariant* events;
        g_variant_get(parameters, "(@a(isvu))", &events);
        GVariantPtr events_owned(events);
        // Checked first, since each event is compared with all those already chosen.
        if (g_variant_n_children(events) > most_entries)
            return refuse_oversized(invocation, g_variant_n_children(events));
        // The same event for the same item, repeated within one call, is acted on once.
        std::vector<std::pair<int, std::string>> chosen;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        GVariantIter iter;
        g_variant_iter_init(&iter, events);
        gint32 id;
        const char* kind;
        GVariant* detail;
        guint32 timestamp;
        // Each round hands over a new reference to detail, which is dropped unread. With two
        // items, a click on 1 sent twice and a click on 7 give the error list [7] and a single
        // choice of item 1.
        while (g_variant_iter_next(&iter, "(i&s@vu)", &id, &kind, &detail, &timestamp)) {
            g_variant_unref(detail);
            if (!self->known(id))
                g_variant_builder_add(&errors, "i", id);
            else if (std::ranges::find(chosen, std::pair<int, std::string>(id, kind)) == chosen.end())
                chosen.emplace_back(id, kind);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (const auto& [item, what] : chosen) self->event(item, what);
        return;
    }

    if (method == "AboutToShow") {
        gint32 id;
        g_variant_get(parameters, "(i)", &id);
        if (!self->known(id)) return refuse(id);
        // The layout is fixed, so a host never has to fetch it again before showing the menu.
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }

    if (method == "AboutToShowGroup") {
        GVariant* ids;
        g_variant_get(parameters, "(@ai)", &ids);
        GVariantPtr ids_owned(ids);
        GVariantBuilder updates, errors;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gsize count = 0;
        const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        if (count > most_entries) return refuse_oversized(invocation, count);
        // Only unknown ids are reported; updates stays empty for the same reason that AboutToShow
        // answers FALSE.
        for (gsize i = 0; i < count; ++i)
            if (!self->known(list[i])) g_variant_builder_add(&errors, "i", list[i]);
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    }

    // A method added to interface_xml needs its own branch above, or its calls end here.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method_name);
}

// GDBus takes over the returned value. Null means failure and must come with error set, as on the
// last path; each value's type must match the one declared in interface_xml.
GVariant* DbusMenu::on_get(GDBusConnection*, const char*, const char*, const char*, const char* property_name,
                           GError** error, gpointer) {
    const std::string_view property = property_name;
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
    return nullptr;
}

}  // namespace shell::detail
