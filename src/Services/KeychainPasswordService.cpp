/*
 * Translates between credentials and the login items of the secret store. save packs a credential
 * into an item, and both list calls unpack items through credentialFrom, which tells anonymous
 * logins from named ones by the form of the account text. The two comment functions are a pair:
 * what one encodes the other must be able to decode, or stored anonymous logins lose their user
 * name and notes. Store errors pass through save and the lists, but fetchPassword turns them into
 * no value.
 */
#include "Services/KeychainPasswordService.h"

#include "Platform/Crypto.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <array>

#include <nlohmann/json.hpp>

namespace ombrel {

// The store is shared, but the defaults are held by reference and must outlive the service.
KeychainPasswordService::KeychainPasswordService(std::shared_ptr<platform::SecretStore> store,
                                                 platform::DefaultsStore& defaults)
    : store_(std::move(store)), defaults_(defaults) {}

void KeychainPasswordService::klog(std::string_view message) { platform::logDetailLine("🔑 " + std::string(message)); }

// Named items carry no id of their own, so it is derived again at each read and stays the same for
// the same login. The separator keeps pairs apart: "ab" with "c" hashes "ab|c", while "a" with
// "bc" hashes "a|bc". Changing the text or its order would change the id of every named login.
Uuid KeychainPasswordService::deterministicId(std::string_view server, std::string_view account) {
    std::string text(server);
    text += '|';
    text += account;
    const auto digest = crypto::sha256(text);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return Uuid::fromBytes(bytes);
}

// Absent notes are written as an empty string, so user "ann" without notes gives
// {"n":"","u":"ann"}. Decoding turns the empty string back into no notes, which makes empty and
// absent notes the same after a round trip.
std::string KeychainPasswordService::encodeAnonymousComment(std::string_view username,
                                                            const std::optional<std::string>& notes) {
    return nlohmann::json{{"u", std::string(username)}, {"n", notes.value_or("")}}.dump();
}

std::pair<std::string, std::optional<std::string>> KeychainPasswordService::decodeAnonymousComment(
    const std::optional<std::string>& comment) {
    if (!comment) return {"", std::nullopt};
    // With exceptions off, malformed text gives a discarded value, which the object test below
    // rejects.
    const auto value = nlohmann::json::parse(*comment, nullptr, false);
    if (!value.is_object()) return {"", std::nullopt};
    // One member that is not a string rejects the whole comment; value() below would throw on a
    // "u" or "n" of another type. A missing key is accepted and reads as empty.
    for (const auto& [key, member] : value.items())
        if (!member.is_string()) return {"", std::nullopt};
    std::string username = value.value("u", std::string());
    std::string notes = value.value("n", std::string());
    return {std::move(username), notes.empty() ? std::nullopt : std::optional<std::string>(std::move(notes))};
}

PasswordCredential KeychainPasswordService::credentialFrom(const platform::SecretStore::LoginItem& item) {
    PasswordCredential out;
    out.domain = item.server;
    const auto comment = item.comment.empty() ? std::nullopt : std::optional<std::string>(item.comment);
    // An account that parses as an id marks an anonymous login, whose user name then comes from
    // the comment. Any other account is itself the user name, and the comment is plain notes.
    if (auto id = Uuid::parse(item.account)) {
        out.id = *id;
        out.isAnonymous = true;
        std::tie(out.username, out.notes) = decodeAnonymousComment(comment);
    } else {
        out.id = deterministicId(item.server, item.account);
        out.username = item.account;
        out.notes = comment;
    }
    // Taken once, so an item with neither time gets equal creation and update times. A time of
    // zero or less counts as unknown.
    const Date now = Date::now();
    out.createdAt = item.createdAt > 0 ? Date::fromUnixSeconds(item.createdAt) : now;
    out.updatedAt = item.modifiedAt > 0 ? Date::fromUnixSeconds(item.modifiedAt) : now;
    return out;
}

void KeychainPasswordService::save(const PasswordCredential& credential) {
    klog("SAVE start: domain=" + credential.domain);
    platform::SecretStore::LoginItem item;
    item.server = credential.domain;
    item.account = credential.storeAccount();
    item.comment = credential.isAnonymous ? encodeAnonymousComment(credential.username, credential.notes)
                                          : credential.notes.value_or("");
    // The failure is logged by domain without the exception's text, then rethrown so the caller
    // learns that nothing was confirmed as saved.
    try {
        store_->setLogin(kPath, item, credential.password);
    } catch (const std::exception&) {
        klog("SAVE FAILED: domain=" + credential.domain);
        throw;
    }
    klog("SAVE OK: " + credential.domain);
}

std::vector<PasswordCredential> KeychainPasswordService::fetchAll() {
    std::vector<PasswordCredential> out;
    // No domain means no filter, so the items of all domains under the path are listed.
    for (const auto& item : store_->logins(kPath, std::nullopt)) out.push_back(credentialFrom(item));
    klog("FETCH_ALL: " + std::to_string(out.size()) + " credentials");
    return out;
}

std::vector<PasswordCredential> KeychainPasswordService::fetch(std::string_view domain) {
    std::vector<PasswordCredential> out;
    // Returns before the store is asked.
    if (domain.empty()) return out;
    for (const auto& item : store_->logins(kPath, domain)) out.push_back(credentialFrom(item));
    klog("FETCH_DOMAIN: " + std::to_string(out.size()) + " accounts found for domain=" + std::string(domain));
    return out;
}

// The account must be the stored form, the one storeAccount gives in save. A missing login and a
// failed read both return nothing and differ only in the log line.
std::optional<std::string> KeychainPasswordService::fetchPassword(std::string_view domain, std::string_view account) {
    try {
        if (domain.empty()) return std::nullopt;
        auto password = store_->loginPassword(kPath, domain, account);
        klog(std::string(password ? "FETCH_PASSWORD: OK for domain=" : "FETCH_PASSWORD: none for domain=") +
             std::string(domain));
        return password;
    } catch (const std::exception&) {
        klog("FETCH_PASSWORD: failed for domain=" + std::string(domain));
        return std::nullopt;
    }
}

void KeychainPasswordService::migrateToDataProtectionKeychainIfNeeded() {
    if (!defaults_.boolValue(kMigratedFlag)) defaults_.set(kMigratedFlag, true);
}

}  // namespace ombrel
