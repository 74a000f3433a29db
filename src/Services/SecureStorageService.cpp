/*
 * Maps autofill records to entries of a secret store and back. The account string built by
 * recordAccount is the sole index: saving, loading and deleting rebuild it from kind and id, while
 * the listing calls walk the store's accounts and recover the kind from the prefix. Record
 * contents travel as JSON text, and this class keeps no copy of them between calls.
 */
#include "Services/SecureStorageService.h"

#include "Platform/AppIdentity.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/RawValueEnum.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {
// The order must follow the enumerators. These names are also the account prefixes on disk, and
// loadAllCredentials spells them out again, so changing one here alone would leave stored records
// unreachable.
constexpr auto kCredentialTypeNames = rawValuesInOrder<AutofillCredentialType>("password", "creditCard", "address");
}  // namespace

const char* autofillCredentialTypeName(AutofillCredentialType type) {
    // The names are literals: each view ends where its literal does.
    const auto name = kCredentialTypeNames.raw(type);
    return name.empty() ? "password" : name.data();
}

SecureStorageService::SecureStorageService(std::shared_ptr<platform::SecretStore> store,
                                           platform::DefaultsStore& defaults)
    : store_(std::move(store)) {
    if (!defaults.boolValue(kMigratedFlag)) defaults.set(kMigratedFlag, true);
}

std::string SecureStorageService::serviceName() { return std::string(platform::kApplicationId) + ".autofill"; }

std::string SecureStorageService::recordAccount(AutofillCredentialType type, const Uuid& id) {
    return std::string(autofillCredentialTypeName(type)) + "." + id.toString();
}

// The record is serialized before the store is called, so if dump() throws, as it does on text
// that is not valid UTF-8, the record saved earlier under this id stays as it was.
void SecureStorageService::saveCredential(const nlohmann::json& record, AutofillCredentialType type, const Uuid& id) {
    const std::string account = recordAccount(type, id);
    store_->set(serviceName(), account, record.dump());
}

std::optional<nlohmann::json> SecureStorageService::loadCredentialJson(AutofillCredentialType type, const Uuid& id) {
    const auto secret = store_->get(serviceName(), recordAccount(type, id));
    if (!secret) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value. The caller gets the
    // same empty result for a missing record and for an unreadable one.
    auto value = nlohmann::json::parse(*secret, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::vector<Uuid> SecureStorageService::listCredentialIds(AutofillCredentialType type) {
    // The dot belongs to the prefix, so what follows it is exactly the id text that Uuid::parse
    // expects.
    const std::string prefix = std::string(autofillCredentialTypeName(type)) + ".";
    std::vector<Uuid> out;
    for (const auto& account : store_->accounts(serviceName())) {
        if (!account.starts_with(prefix)) continue;
        if (auto id = Uuid::parse(std::string_view(account).substr(prefix.size()))) out.push_back(*id);
    }
    return out;
}

SecureStorageService::AllCredentials SecureStorageService::loadAllCredentials() {
    AllCredentials out;
    const std::string service = serviceName();
    for (const auto& account : store_->accounts(service)) {
        try {
            const auto secret = store_->get(service, account);
            if (!secret) continue;  // removed meanwhile
            // Unlike loadCredentialJson, this parse throws on bad JSON; the catch below turns
            // that, or a record fromJson refuses by throwing, into one more skipped entry. An
            // account with none of the three prefixes lands in no list.
            const auto value = nlohmann::json::parse(*secret);
            if (account.starts_with("password.")) out.passwords.push_back(PasswordCredential::fromJson(value));
            else if (account.starts_with("creditCard.")) out.cards.push_back(CreditCardCredential::fromJson(value));
            else if (account.starts_with("address.")) out.addresses.push_back(AddressCredential::fromJson(value));
        } catch (const std::exception&) {
            ++out.skipped;  // one unreadable record never hides the others
        }
    }
    platform::logLine("🔐 SecureStorage: Loaded - " + std::to_string(out.passwords.size()) + " passwords, " +
                      std::to_string(out.cards.size()) + " cards, " + std::to_string(out.addresses.size()) +
                      " addresses" + (out.skipped ? ", " + std::to_string(out.skipped) + " unreadable passed over" : ""));
    return out;
}

void SecureStorageService::deleteCredential(AutofillCredentialType type, const Uuid& id) {
    store_->remove(serviceName(), recordAccount(type, id));
}

}  // namespace ombrel
