/*
 * Builds the errors with their user-readable text: a status and message are formatted into it,
 * while a bare kind picks a fixed text with status 0.
 */
#include "Platform/SecureStorageError.h"

namespace ombrel::platform {

SecureStorageError SecureStorageError::keychain(int status, const std::string& message) {
    // A status of 5 with an empty message reads "Keychain error: 5 (unknown)".
    return SecureStorageError(Kind::keychainError, status,
                              "Keychain error: " + std::to_string(status) + " (" +
                                  (message.empty() ? std::string("unknown") : message) + ")");
}

SecureStorageError SecureStorageError::of(Kind kind) {
    switch (kind) {
        case Kind::keychainError: return keychain(0, "");
        case Kind::accessControlCreationFailed:
            return SecureStorageError(kind, 0, "Failed to create access control for secure storage");
        case Kind::keyCreationFailed: return SecureStorageError(kind, 0, "Failed to create encryption key");
        case Kind::publicKeyNotAvailable: return SecureStorageError(kind, 0, "Public key not available for encryption");
        case Kind::encryptionFailed: return SecureStorageError(kind, 0, "Failed to encrypt data");
        case Kind::decryptionFailed: return SecureStorageError(kind, 0, "Failed to decrypt data");
    }
    // Reached only by a value outside the enumerators, since each of them returns above; the error
    // then reports keychainError, not the value passed in.
    return keychain(0, "");
}

}  // namespace ombrel::platform
