// The secret store on the Secret Service, through libsecret. An entry is an item with the
// attributes "service" and "account" in a schema named after the service. Items are
// matched on those two attributes alone, not on the schema's name, so that an item
// another program wrote under the same attributes (the store's command-line tool, for
// one) is the same entry: read, replaced and deleted like our own.
//
// Storing replaces only items with identical attributes, and ours carry the schema's name
// as one more, so an item of another program would survive a store beside ours; after a
// store, such items are deleted, which leaves the entry with the one secret just stored.
#include "platform/secret_store.hpp"
#include "platform/linux/glib_error.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace platform {
namespace {

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    // Secret values live in memory that libsecret overwrites when it releases it.
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

std::unique_ptr<SecretSchema, SchemaUnref> schema_for(const SecretEntry& entry) {
    return std::unique_ptr<SecretSchema, SchemaUnref>(
        secret_schema_new(entry.service.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

// The table borrows the entry's texts; it must not outlive `entry`.
std::unique_ptr<GHashTable, TableUnref> attributes_for(const SecretEntry& entry) {
    std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
    return table;
}

struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Deletes the items matching `attributes` that another program wrote (those without our
// schema's name).
base::Result<void> remove_foreign_items(const SecretEntry& entry, GHashTable* attributes) {
    GError* raw = nullptr;
    std::unique_ptr<SecretService, decltype(&g_object_unref)> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw), &g_object_unref);
    ErrorPtr error(raw);
    if (error) return base::fail(error->message);
    std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
        service.get(), nullptr, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        nullptr, &raw));
    error.reset(raw);
    if (error) return base::fail(error->message);
    for (GList* node = items.get(); node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        GHashTable* found = secret_item_get_attributes(item);
        auto* schema = static_cast<const char*>(g_hash_table_lookup(found, "xdg:schema"));
        const bool ours = schema && entry.service == schema;
        g_hash_table_unref(found);
        if (ours) continue;
        secret_item_delete_sync(item, nullptr, &raw);
        error.reset(raw);
        if (error) return base::fail(error->message);
    }
    return {};
}

class SecretServiceStore final : public SecretStore {
public:
    base::Result<void> put(const SecretEntry& entry, const std::string& label, const Secret& secret) override {
        auto schema = schema_for(entry);
        auto attributes = attributes_for(entry);
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(secret.view().data(), static_cast<gssize>(secret.view().size()), "text/plain"));
        GError* raw = nullptr;
        // The default collection: the user's login keyring, which the store unlocks
        // (asking the user when it must) before it writes.
        secret_password_storev_binary_sync(schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           value.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (error) return base::fail(error->message);
        return remove_foreign_items(entry, attributes.get());
    }

    base::Result<std::optional<Secret>> get(const SecretEntry& entry) override {
        auto schema = schema_for(entry);
        auto attributes = attributes_for(entry);
        GError* raw = nullptr;
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_password_lookupv_binary_sync(schema.get(), attributes.get(), nullptr, &raw));
        ErrorPtr error(raw);
        if (error) return base::fail(error->message);
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return Secret(std::string(bytes, length));
    }

    base::Result<void> remove(const SecretEntry& entry) override {
        auto schema = schema_for(entry);
        auto attributes = attributes_for(entry);
        GError* raw = nullptr;
        // False without an error means that nothing matched: already gone.
        secret_password_clearv_sync(schema.get(), attributes.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (error) return base::fail(error->message);
        return {};
    }
};

}  // namespace

std::shared_ptr<SecretStore> SecretStore::create() { return std::make_shared<SecretServiceStore>(); }

}  // namespace platform
