#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ombrel {

namespace platform {
class SecretStore;
}

/// Secure storage of the settings that must never sit in the defaults file: the
/// AI-service API keys. One text per account name.
class SettingsSecretStore {
public:
    virtual ~SettingsSecretStore() = default;

    /// The text kept for `account` ("" when there is none); no value when secure
    /// storage cannot be read.
    virtual std::optional<std::string> read(const std::string& account) = 0;

    /// Keeps `value` for `account` (an empty text removes it); false when secure
    /// storage refused.
    virtual bool write(const std::string& account, const std::string& value) = 0;

    /// The program's secure storage (`platform::SecretStore::shared()`).
    static SettingsSecretStore& standard();
};

/// The settings' accounts in a `platform::SecretStore`, under the service
/// `kService`. Failures are logged (never with a secret) and reported as above.
class PlatformSettingsSecretStore final : public SettingsSecretStore {
public:
    static constexpr const char* kService = "app.ombrel.Ombrel.settings";

    /// Over `store`; with none, over whatever `platform::SecretStore::shared()` is at each call.
    explicit PlatformSettingsSecretStore(std::shared_ptr<platform::SecretStore> store = nullptr);

    std::optional<std::string> read(const std::string& account) override;
    bool write(const std::string& account, const std::string& value) override;

private:
    std::shared_ptr<platform::SecretStore> store() const;
    std::shared_ptr<platform::SecretStore> store_;
};

}  // namespace ombrel
