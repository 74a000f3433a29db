#pragma once

#include "Models/AutofillCredentials.h"
#include "Platform/SecretStore.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// The kind of a stored autofill record (also that of the never-save test).
enum class AutofillCredentialType { password, creditCard, address };
const char* autofillCredentialTypeName(AutofillCredentialType type);

/// Cards and addresses in the secret store: one secret per record under the service
/// "<application id>.autofill", its account the kind and the record's upper-case id
/// ("creditCard.8F1C…"), its secret the record's JSON form. The secret store itself
/// (the desktop's secret service, or the owner-only encrypted file) keeps it encrypted.
///
/// Calls are synchronous and block on the secret service: callers run them off the
/// main thread (`AutofillService` on its worker). Failures throw `SecureStorageError`.
/// Logs carry record ids and counts, never what a record holds.
class SecureStorageService {
public:
    /// The flag of the earlier platform's one-time rewrite of its items; there is
    /// nothing to rewrite here, so the first construction only sets it.
    static constexpr const char* kMigratedFlag = "KeychainAccessibilityMigrated_v1";

    SecureStorageService(std::shared_ptr<platform::SecretStore> store, platform::DefaultsStore& defaults);

    static std::string serviceName();
    static std::string recordAccount(AutofillCredentialType type, const Uuid& id);

    /// Stores a record's JSON form, replacing the record of that id in one write.
    void saveCredential(const nlohmann::json& record, AutofillCredentialType type, const Uuid& id);
    /// One record's JSON form; none when there is no record of that id.
    std::optional<nlohmann::json> loadCredentialJson(AutofillCredentialType type, const Uuid& id);
    /// The ids of a kind's records (an account that is not kind and UUID is passed over).
    std::vector<Uuid> listCredentialIds(AutofillCredentialType type);

    struct AllCredentials {
        std::vector<PasswordCredential> passwords;
        std::vector<CreditCardCredential> cards;
        std::vector<AddressCredential> addresses;
        /// Records that could not be read and were passed over.
        int skipped = 0;
    };
    /// Every record; one that cannot be read (gone meanwhile, not a record) is passed
    /// over and counted, never failing the rest.
    AllCredentials loadAllCredentials();

    void deleteCredential(AutofillCredentialType type, const Uuid& id);

    platform::SecretStore& store() { return *store_; }

private:
    std::shared_ptr<platform::SecretStore> store_;
};

}  // namespace ombrel
