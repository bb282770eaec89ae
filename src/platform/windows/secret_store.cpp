// The secret store on the Windows Credential Manager. An entry is one generic credential
// of this user whose target name is "<account>.<service>" and whose user name is the
// account: the name other programs give an entry they open by service and account, so an
// entry written by one of them is the same entry here. The secret is kept as its UTF-8
// bytes. Failures carry the Credential Manager's own text, unchanged.
#include "platform/secret_store.hpp"

#include <memory>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <wincred.h>

namespace platform {
namespace {

base::Result<std::wstring> target_of(const SecretEntry& entry) {
    return windows::to_wide(entry.account + "." + entry.service);
}

// The store's own text for its last failure.
std::unexpected<base::Error> store_failure() { return windows::last_error(""); }

struct CredentialFree {
    void operator()(CREDENTIALW* credential) const {
        // The secret's bytes are wiped before the store's copy goes back to the system.
        if (credential->CredentialBlob && credential->CredentialBlobSize)
            ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
        ::CredFree(credential);
    }
};

class CredentialManagerStore final : public SecretStore {
public:
    base::Result<void> put(const SecretEntry& entry, const std::string& label, const Secret& secret) override {
        auto target = target_of(entry);
        auto user = windows::to_wide(entry.account);
        auto comment = windows::to_wide(label);
        if (!target || !user || !comment) return base::fail("the entry's names are not UTF-8 text");
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target->data();
        credential.UserName = user->data();
        credential.Comment = comment->data();
        // The store reads the blob and keeps its own copy; it never writes through it.
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.view().data()));
        credential.CredentialBlobSize = static_cast<DWORD>(secret.view().size());
        // Kept across log-ons on this computer only: a secret such as a device login
        // belongs to the device, so it does not travel with a roaming profile.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        if (!::CredWriteW(&credential, 0)) return store_failure();
        return {};
    }

    base::Result<std::optional<Secret>> get(const SecretEntry& entry) override {
        auto target = target_of(entry);
        if (!target) return base::fail("the entry's names are not UTF-8 text");
        CREDENTIALW* raw = nullptr;
        if (!::CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            if (::GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
            return store_failure();
        }
        std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
        return Secret(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                                  credential->CredentialBlobSize));
    }

    base::Result<void> remove(const SecretEntry& entry) override {
        auto target = target_of(entry);
        if (!target) return base::fail("the entry's names are not UTF-8 text");
        if (!::CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
            return store_failure();
        return {};
    }
};

}  // namespace

std::shared_ptr<SecretStore> SecretStore::create() { return std::make_shared<CredentialManagerStore>(); }

}  // namespace platform
