#pragma once

#include "Models/AutofillCredentials.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Services/AutofillMatcher.h"
#include "Services/SecureStorageService.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
class SecretStore;
}  // namespace platform

class KeychainPasswordService;

/// A failure of the autofill service itself (the stores' own errors pass through as they are).
class AutofillError : public std::runtime_error {
public:
    enum class Kind { credentialNotFound, passwordUnreadable };
    explicit AutofillError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// The single front of saved passwords, payment cards and addresses. Web passwords live
/// in `KeychainPasswordService`, cards and addresses in `SecureStorageService`, both in
/// the secret store; the never-save list in the defaults store.
///
/// Threads: every store call runs on the service's own worker (`autofill`), one after
/// another, so the caches (cards and addresses, fresh for `kCacheSeconds` after a load)
/// are touched there only; results come back on the main thread. The never-save list is
/// read and written on the caller's thread. The secret store is chosen on the worker
/// (its probe of the secret service may take a while), never on the main thread.
/// Logs at the default level carry counts and flags only: no name, number, password or
/// stored domain.
class AutofillService {
public:
    static constexpr double kCacheSeconds = 300;
    static constexpr const char* kExclusionsKey = "autofill.excludedDomains";

    struct Environment {
        /// The secret store, asked for on the worker; `SecretStore::shared` when empty.
        std::function<std::shared_ptr<platform::SecretStore>()> secretStore;
        /// `DefaultsStore::standard()` when null.
        platform::DefaultsStore* defaults = nullptr;
    };

    AutofillService();
    explicit AutofillService(Environment environment);
    ~AutofillService();
    static AutofillService& shared();

    /// Fills the caches unless they are fresh; never fails (failures are logged).
    platform::Task<bool> preloadCredentials();

    /// The logins of a site, newest first, passwords empty: those stored under its name
    /// with and without "www.", else every login of the same site.
    platform::Task<std::vector<PasswordCredential>> getPasswordCredentials(std::string domain);
    /// The site's logins with their passwords, for the save decision.
    platform::Task<std::vector<AutofillCandidate>> passwordCandidates(std::string domain);
    /// A login's password under its own domain and account; none when unreadable.
    platform::Task<std::optional<std::string>> passwordOf(PasswordCredential credential);

    platform::Task<bool> savePasswordCredential(std::string domain, std::string username, std::string password,
                                                std::optional<std::string> notes = std::nullopt);
    platform::Task<bool> saveAnonymousCredential(std::string domain, std::string password);
    /// Throws `AutofillError` (credentialNotFound) when the site has no login of that id.
    platform::Task<bool> updatePassword(Uuid id, std::string domain, std::string newPassword);
    /// Gives an anonymous login a user name (it stays under its id); throws when the
    /// login is not there or its password cannot be read (it is never blanked).
    platform::Task<bool> setUsername(Uuid id, std::string domain, std::string username);

    platform::Task<std::vector<CreditCardCredential>> getCreditCards();
    platform::Task<bool> saveCreditCard(CreditCardCredential card);
    platform::Task<std::vector<AddressCredential>> getAddresses();
    platform::Task<bool> saveAddress(AddressCredential address);

    std::vector<AutofillExclusion> exclusions() const;
    void setExclusions(const std::vector<AutofillExclusion>& list);
    bool isExcluded(const std::string& domain, AutofillCredentialType type) const;
    /// Turns the flags on (never off) for the domain's normal form.
    void excludeDomain(const std::string& domain, bool forPasswords, bool forCards);
    void clearExclusions();

    /// Blocks until the worker has run what was handed to it (tests and shutdown).
    void waitUntilIdle();
    /// Drops the stores and caches, so the next call opens them afresh over the defaults
    /// and secret store in use then (a test's own, which go with it).
    void forgetStoresForTesting();

private:
    struct Stores;
    Stores& stores();  // worker only
    platform::DefaultsStore& defaults() const;
    void invalidateCache();  // worker only
    std::vector<PasswordCredential> lookUp(const std::string& domain);  // worker only
    template <typename Record>
    std::vector<Record> loadKind(AutofillCredentialType type, std::optional<std::vector<Record>>& cache);
    platform::Task<bool> onWorker(std::function<void()> job);
    /// Stores a new login on the worker.
    platform::Task<bool> saveLogin(PasswordCredential credential);
    /// On the worker: the saved login `id` of `domain` changed by `edit`, stamped now and
    /// stored. Fails as `credentialNotFound` when the site has no such login.
    platform::Task<bool> editSavedLogin(Uuid id, std::string domain, std::function<void(PasswordCredential&)> edit);

    Environment environment_;
    std::unique_ptr<Stores> stores_;
    // Worker only:
    std::optional<std::vector<CreditCardCredential>> cardCache_;
    std::optional<std::vector<AddressCredential>> addressCache_;
    std::optional<Date> cacheLoadedAt_;
    platform::SerialWorker worker_{"autofill"};
};

}  // namespace ombrel
