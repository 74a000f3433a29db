#pragma once

#include "Models/AutofillCredentials.h"
#include "Platform/SecretStore.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// The user's web passwords as login items of the secret store (`SecretStore::setLogin`):
/// path "ombrel", the login's domain as server, its account (the user name, or the
/// upper-case id of an anonymous login) and a comment (a named login's notes, or an
/// anonymous login's JSON of user name and notes); the password is the secret.
///
/// Calls are synchronous and block on the secret service: callers run them off the main
/// thread. Lists never read a password; `fetchPassword` reads one just before it is used.
/// Diagnostics (`klog`) name domains and statuses and go to the detailed log only; no
/// line carries a user name, a password or its length.
class KeychainPasswordService {
public:
    static constexpr const char* kPath = "ombrel";
    /// The flag of the earlier platform's move of its items between two keychains;
    /// there is one store here, so the first use only sets it.
    static constexpr const char* kMigratedFlag = "keychainMigratedToDPK";

    KeychainPasswordService(std::shared_ptr<platform::SecretStore> store, platform::DefaultsStore& defaults);

    /// Writes the login, replacing the one with the same domain and account; the new
    /// item is written before the old goes, so a refused write keeps the old (and throws).
    void save(const PasswordCredential& credential);
    /// Every login (passwords empty), in the store's order.
    std::vector<PasswordCredential> fetchAll();
    /// The logins stored under exactly this domain (passwords empty).
    std::vector<PasswordCredential> fetch(std::string_view domain);
    /// The password of one login by its domain and account; none on any failure.
    std::optional<std::string> fetchPassword(std::string_view domain, std::string_view account);

    void migrateToDataProtectionKeychainIfNeeded();

    /// The id of a named login: the first 16 bytes of SHA-256(server "|" account).
    static Uuid deterministicId(std::string_view server, std::string_view account);
    static std::string encodeAnonymousComment(std::string_view username, const std::optional<std::string>& notes);
    static std::pair<std::string, std::optional<std::string>> decodeAnonymousComment(
        const std::optional<std::string>& comment);
    /// One diagnostic line of the detailed log, after the key emoji.
    static void klog(std::string_view message);

    static PasswordCredential credentialFrom(const platform::SecretStore::LoginItem& item);

private:
    std::shared_ptr<platform::SecretStore> store_;
    platform::DefaultsStore& defaults_;
};

}  // namespace ombrel
