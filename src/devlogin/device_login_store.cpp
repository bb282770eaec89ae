/*
 * Keeps the login record under one entry of the secret store: writing stores or removes it
 * depending on the text pointer, and loading passes the stored text through read_record.
 */
#include "devlogin/device_login_store.hpp"

namespace zel {

platform::SecretEntry device_login_entry(const std::string& identifier) {
    return {.service = identifier, .account = "device-login"};
}

base::Result<void> device_login_put(platform::SecretStore& store, const platform::SecretEntry& entry,
                                    const platform::Secret* text) {
    if (!text) return store.remove(entry);
    return store.put(entry, "ZEL Connect device login", *text);
}

std::optional<DeviceLoginRecord> device_login_load(platform::SecretStore& store, const platform::SecretEntry& entry) {
    auto secret = store.get(entry);
    // A failed query and an empty result both end here.
    if (!secret || !*secret) return std::nullopt;
    return read_record((*secret)->view());
}

}  // namespace zel
