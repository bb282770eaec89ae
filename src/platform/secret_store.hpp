#pragma once
// The desktop's store of secrets (the Secret Service on Linux). An entry is named by a
// service and an account; the store keeps at most one secret per entry.
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/secret.hpp"

namespace platform {

struct SecretEntry {
    std::string service;  // the owning application's identifier
    std::string account;
};

class SecretStore {
public:
    // The store of this system. Creating it does not reach the store yet: a store that is
    // not running shows itself as the failure of the first operation.
    static std::shared_ptr<SecretStore> create();
    virtual ~SecretStore() = default;

    // Every operation may wait for the user to unlock the store, for as long as the user
    // takes; callers run them on a blocking worker. Failures carry the store's own text.

    // Stores `secret` as the entry's secret, replacing the one there; `label` is what the
    // store's own tools show for it.
    virtual base::Result<void> put(const SecretEntry& entry, const std::string& label, const Secret& secret) = 0;
    // The entry's secret; nullopt when there is no such entry.
    virtual base::Result<std::optional<Secret>> get(const SecretEntry& entry) = 0;
    // Deletes the entry; an entry that is not there counts as deleted.
    virtual base::Result<void> remove(const SecretEntry& entry) = 0;
};

}  // namespace platform
