#include "Models/SettingsSecretStore.h"

#include "Platform/Log.h"
#include "Platform/SecretStore.h"

namespace ombrel {

SettingsSecretStore& SettingsSecretStore::standard() {
    static PlatformSettingsSecretStore store;
    return store;
}

PlatformSettingsSecretStore::PlatformSettingsSecretStore(std::shared_ptr<platform::SecretStore> store)
    : store_(std::move(store)) {}

std::shared_ptr<platform::SecretStore> PlatformSettingsSecretStore::store() const {
    return store_ ? store_ : platform::SecretStore::shared();
}

std::optional<std::string> PlatformSettingsSecretStore::read(const std::string& account) {
    try {
        return store()->get(kService, account).value_or(std::string());
    } catch (const std::exception& e) {
        platform::logLine("🔑 Settings: secure storage could not be read for '" + account + "': " + e.what());
        return std::nullopt;
    }
}

bool PlatformSettingsSecretStore::write(const std::string& account, const std::string& value) {
    try {
        if (value.empty())
            store()->remove(kService, account);
        else
            store()->set(kService, account, value);
        return true;
    } catch (const std::exception& e) {
        platform::logLine("🔑 Settings: secure storage refused '" + account + "': " + e.what());
        return false;
    }
}

}  // namespace ombrel
