#pragma once

#include "Platform/SecureStorageError.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::platform {

/// Secure storage of small secrets (API keys, credentials), one secret text per
/// (service, account) pair, in the manner of a keychain's generic-password items.
/// Implementations: `LibsecretSecretStore` (the desktop's secret service) and
/// `EncryptedFileSecretStore` (an owner-only AES-256-GCM file when no secret service
/// answers). Calls are synchronous and thread-safe. Failures throw
/// `SecureStorageError`; absent secrets are no value. Secrets are never logged.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// The secret stored for `service` and `account`; no value when there is none.
    virtual std::optional<std::string> get(std::string_view service, std::string_view account) = 0;

    /// Stores `secret`, replacing any secret already stored for the pair.
    virtual void set(std::string_view service, std::string_view account, std::string_view secret) = 0;

    /// Removes the pair's secret; removing an absent secret is no failure.
    virtual void remove(std::string_view service, std::string_view account) = 0;

    /// The accounts that hold a secret under `service`, sorted.
    virtual std::vector<std::string> accounts(std::string_view service) = 0;

    /// A saved web login as the store lists it: where it belongs and under which
    /// account, never its password. `comment` is free text the caller keeps with it.
    struct LoginItem {
        std::string server;
        std::string account;
        std::string comment;
        /// Seconds since the Unix epoch, when the store keeps them (0: unknown).
        double createdAt = 0;
        double modifiedAt = 0;
    };

    /// Web logins, kept apart from the generic secrets: each filed by `path` (the
    /// program's own namespace of logins), `server` and `account`, its password the
    /// secret. The defaults keep them as generic secrets of the service `path`; the
    /// secret service keeps them as items of a login schema of their own.
    /// The logins under `path`, of `server` only when one is given (exact match).
    virtual std::vector<LoginItem> logins(std::string_view path, std::optional<std::string_view> server);
    /// The password of one login; no value when there is none.
    virtual std::optional<std::string> loginPassword(std::string_view path, std::string_view server,
                                                     std::string_view account);
    /// Stores a login, replacing the one with the same server and account. The new item
    /// is written before anything of the old one goes, so a refused write leaves the
    /// old login as it was (and throws).
    virtual void setLogin(std::string_view path, const LoginItem& item, std::string_view password);
    /// Removes one login; an absent one is no failure.
    virtual void removeLogin(std::string_view path, std::string_view server, std::string_view account);

    /// A short name of the backend for diagnostics ("libsecret", "encrypted file").
    virtual std::string backendName() const = 0;

    /// The process-wide store, chosen on first use: the secret service when one
    /// answers on the session bus within a short time and has a default collection,
    /// otherwise the encrypted file store in the program's data folders.
    static std::shared_ptr<SecretStore> shared();

    /// Replaces the process-wide store (tests); nullptr makes the next `shared()` choose again.
    static void setSharedForTesting(std::shared_ptr<SecretStore> store);

    /// True when a secret service with a default collection answers on the session
    /// bus within `timeoutSeconds`.
    /// Never starts a bus; gives up after the time-out even if the bus hangs.
    static bool secretServiceAnswers(double timeoutSeconds);
};

}  // namespace ombrel::platform
