#pragma once

#include <stdexcept>
#include <string>

namespace ombrel::platform {

/// A failure of secure storage (the secret service or the encrypted file store).
/// `what()` is the user-readable text. Never carries a secret.
class SecureStorageError : public std::runtime_error {
public:
    enum class Kind {
        /// The secret service (or the store's own file) refused; `status` is its code.
        keychainError,
        accessControlCreationFailed,
        keyCreationFailed,
        publicKeyNotAvailable,
        encryptionFailed,
        decryptionFailed,
    };

    /// "Keychain error: <status> (<message>)", with "unknown" when there is no message.
    static SecureStorageError keychain(int status, const std::string& message);
    static SecureStorageError of(Kind kind);

    Kind kind() const { return kind_; }
    int status() const { return status_; }

    SecureStorageError(Kind kind, int status, const std::string& text)
        : std::runtime_error(text), kind_(kind), status_(status) {}

private:
    Kind kind_;
    int status_ = 0;
};

}  // namespace ombrel::platform
