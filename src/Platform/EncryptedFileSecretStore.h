#pragma once

#include "Platform/SecretStore.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ombrel::platform {

/// Secrets kept in one file readable only by its owner (mode 0600, in a folder of
/// mode 0700), encrypted with AES-256-GCM. The 256-bit key lives apart, in its own
/// owner-only file, made on the first write. A secrets file that cannot be read with
/// the key (altered, truncated, or written with another key) is moved aside with a
/// warning and the store starts empty; it is never overwritten in place.
/// The file is read on every call, so several instances see each other's writes.
class EncryptedFileSecretStore final : public SecretStore {
public:
    EncryptedFileSecretStore(std::filesystem::path secretsFile, std::filesystem::path keyFile);

    /// The store in the program's own folders: the secrets under the application
    /// support folder, the key under the configuration folder.
    static std::shared_ptr<EncryptedFileSecretStore> inDataFolders();
    static std::filesystem::path defaultSecretsFile();
    static std::filesystem::path defaultKeyFile();

    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    void set(std::string_view service, std::string_view account, std::string_view secret) override;
    void remove(std::string_view service, std::string_view account) override;
    std::vector<std::string> accounts(std::string_view service) override;
    std::string backendName() const override { return "encrypted file"; }

    const std::filesystem::path& secretsFile() const { return secretsFile_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }

private:
    using Entries = std::map<std::pair<std::string, std::string>, std::string>;

    Entries loadLocked();
    void saveLocked(const Entries& entries);
    std::optional<std::string> readKeyLocked();
    std::string createKeyLocked();
    void moveAsideLocked(const std::filesystem::path& file, std::string_view why);

    std::filesystem::path secretsFile_;
    std::filesystem::path keyFile_;
    std::mutex mutex_;
};

}  // namespace ombrel::platform
