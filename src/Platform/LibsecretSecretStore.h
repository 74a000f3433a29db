#pragma once

#include "Platform/SecretStore.h"

namespace ombrel::platform {

/// Secrets in the desktop's secret service (GNOME Keyring, KWallet, KeePassXC…)
/// through libsecret: one item per (service, account) under the schema
/// "app.ombrel.Ombrel.Secret", in the default collection. Each call is a D-Bus
/// round trip; a locked collection may make the service ask the user to unlock it.
class LibsecretSecretStore final : public SecretStore {
public:
    static constexpr const char* kSchemaName = "app.ombrel.Ombrel.Secret";
    /// Web logins: attributes path, server, account and comment, the password the secret.
    static constexpr const char* kLoginSchemaName = "app.ombrel.Ombrel.Login";

    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    void set(std::string_view service, std::string_view account, std::string_view secret) override;
    void remove(std::string_view service, std::string_view account) override;
    std::vector<std::string> accounts(std::string_view service) override;
    std::vector<LoginItem> logins(std::string_view path, std::optional<std::string_view> server) override;
    std::optional<std::string> loginPassword(std::string_view path, std::string_view server,
                                             std::string_view account) override;
    void setLogin(std::string_view path, const LoginItem& item, std::string_view password) override;
    void removeLogin(std::string_view path, std::string_view server, std::string_view account) override;
    std::string backendName() const override { return "libsecret"; }
};

}  // namespace ombrel::platform
