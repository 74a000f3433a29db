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
