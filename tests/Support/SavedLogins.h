#pragma once

#include "Platform/DefaultsStore.h"
#include "Services/KeychainPasswordService.h"

#include <memory>
#include <string>

namespace ombrel::test {

/// Puts a login straight into a secret store, as an earlier run would have left it.
inline void storeSavedLogin(const std::shared_ptr<platform::SecretStore>& secrets, platform::DefaultsStore& defaults,
                            const std::string& domain, const std::string& username, const std::string& password) {
    PasswordCredential login;
    login.domain = domain;
    login.username = username;
    login.password = password;
    KeychainPasswordService(secrets, defaults).save(login);
}

}  // namespace ombrel::test
