#pragma once
// The one device-login entry in the system's secret store: service = the application's
// identifier, account = "device-login". Nothing is kept in memory between calls.
#include <optional>
#include <string>

#include "base/result.hpp"
#include "devlogin/device_login_record.hpp"
#include "platform/secret_store.hpp"

namespace zel {

// The entry of the application with this identifier.
platform::SecretEntry device_login_entry(const std::string& identifier);

// Given a record's text, stores it in place of whatever is there; given nothing, deletes
// the entry (an entry that is not there counts as deleted). Fails with the store's text.
base::Result<void> device_login_put(platform::SecretStore& store, const platform::SecretEntry& entry,
                                    const platform::Secret* text);

// The stored record, or nothing. Every failure, a refusal to unlock the store included,
// reads as nothing stored: the commands that read never report the store's trouble.
std::optional<DeviceLoginRecord> device_login_load(platform::SecretStore& store, const platform::SecretEntry& entry);

}  // namespace zel
