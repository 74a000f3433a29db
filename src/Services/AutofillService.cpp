/*
 * Reads and writes saved logins, cards and addresses on a worker and answers callers through
 * tasks. The stores and the card and address caches belong to that worker, and the stores are
 * built there at first use. Cards and addresses are served from a cache for up to kCacheSeconds,
 * while logins are looked up in the store at each request. A save drops the caches after it has
 * written, so the next read goes back to the store. The never-save list takes another path: it
 * sits in the defaults store and is read and written directly on the caller's thread.
 */
#include "Services/AutofillService.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SecretStore.h"
#include "Platform/ThreadCheck.h"
#include "Services/KeychainPasswordService.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

const char* errorText(AutofillError::Kind kind) {
    switch (kind) {
        case AutofillError::Kind::credentialNotFound: return "Credential not found";
        case AutofillError::Kind::passwordUnreadable: return "The saved password could not be read";
    }
    return "Credential not found";
}

template <typename Record>
std::vector<Record> byRecency(std::vector<Record> records) {
    // A stable sort, so records of equal recency keep the order in which they were loaded.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return recencyOf(a) > recencyOf(b); });
    return records;
}

/// The saved login `id` among a site's `logins`; throws `credentialNotFound` when it is not one of them.
PasswordCredential savedLogin(const std::vector<PasswordCredential>& logins, const Uuid& id) {
    const auto it = std::find_if(logins.begin(), logins.end(), [&](const auto& c) { return c.id == id; });
    if (it == logins.end()) throw AutofillError(AutofillError::Kind::credentialNotFound);
    return *it;
}

}  // namespace

AutofillError::AutofillError(Kind kind) : std::runtime_error(errorText(kind)), kind_(kind) {}

// Both services are built on the same secret store and defaults, so logins, cards and addresses
// come from one place.
struct AutofillService::Stores {
    std::shared_ptr<platform::SecretStore> secrets;
    SecureStorageService storage;
    KeychainPasswordService passwords;
    Stores(std::shared_ptr<platform::SecretStore> store, platform::DefaultsStore& defaults)
        : secrets(store), storage(store, defaults), passwords(store, defaults) {}
};

AutofillService::AutofillService() : AutofillService(Environment{}) {}

AutofillService::AutofillService(Environment environment) : environment_(std::move(environment)) {}

// Queued jobs hold `this`, so they must finish before the members they use are destroyed.
AutofillService::~AutofillService() { worker_.waitUntilIdle(); }

AutofillService& AutofillService::shared() {
    static AutofillService service;
    return service;
}

platform::DefaultsStore& AutofillService::defaults() const {
    return environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
}

AutofillService::Stores& AutofillService::stores() {
    OMBREL_ASSERT_THREAD(worker_.isWorkerThread(), "the autofill stores are the worker's");
    if (!stores_) {
        // The environment gives a factory, not a store. It is called here at first use, so
        // creating the service opens no secret store, and the opening happens on the worker.
        auto secrets = environment_.secretStore ? environment_.secretStore() : platform::SecretStore::shared();
        stores_ = std::make_unique<Stores>(std::move(secrets), defaults());
    }
    return *stores_;
}

// Lets a job without a result run as a Task<bool>. The value is true whenever the job returns; a
// job reports failure by throwing, not through false.
platform::Task<bool> AutofillService::onWorker(std::function<void()> job) {
    auto task = worker_.run<bool>([job = std::move(job)] {
        job();
        return true;
    });
    co_return co_await task;
}

void AutofillService::waitUntilIdle() { worker_.waitUntilIdle(); }

void AutofillService::forgetStoresForTesting() {
    // The worker has nothing left to run, so its members may be dropped from here.
    worker_.waitUntilIdle();
    stores_.reset();
    cardCache_.reset();
    addressCache_.reset();
    cacheLoadedAt_.reset();
}

// One time stamp dates both caches, so all three are dropped together. They are the worker's
// members without a lock, and the saves below call this from inside their worker jobs, after the
// write.
void AutofillService::invalidateCache() {
    cardCache_.reset();
    addressCache_.reset();
    cacheLoadedAt_.reset();
    logLine("🔑 AutofillService: Cache invalidated");
}

// ---- Preloading --------------------------------------------------------------------------

platform::Task<bool> AutofillService::preloadCredentials() {
    auto task = worker_.run<bool>([this] {
        // A preload within kCacheSeconds of the last stamp does nothing. loadKind sets the same
        // stamp, so an earlier read of cards or addresses counts as well.
        if (cacheLoadedAt_ && Date::now().secondsSince(*cacheLoadedAt_) < kCacheSeconds) return true;
        logLine("🔑 AutofillService: Preloading all credentials...");
        auto& s = stores();
        try {
            // The migration comes before the first fetch, so that the count covers migrated
            // logins. The logins are only counted here, not cached. This try is apart from the
            // next one, so an error with the logins does not keep cards and addresses from
            // loading.
            s.passwords.migrateToDataProtectionKeychainIfNeeded();
            logLine("🔑 AutofillService: Loaded " + std::to_string(s.passwords.fetchAll().size()) + " passwords");
        } catch (const std::exception& error) {
            logLine(std::string("🔑 AutofillService: Error loading passwords: ") + error.what());
        }
        try {
            auto all = s.storage.loadAllCredentials();
            cardCache_ = std::move(all.cards);
            addressCache_ = std::move(all.addresses);
            logLine("🔑 AutofillService: Loaded " + std::to_string(cardCache_->size()) + " cards, " +
                    std::to_string(addressCache_->size()) + " addresses");
        } catch (const std::exception& error) {
            logLine(std::string("🔑 AutofillService: Error loading cards/addresses: ") + error.what());
            // After a failed load, a cache already held is kept and a missing one becomes empty.
            // With the new stamp below, reads then answer from it until it expires or a save drops
            // it, and do not try the store each time.
            if (!cardCache_) cardCache_.emplace();
            if (!addressCache_) addressCache_.emplace();
        }
        cacheLoadedAt_ = Date::now();
        return true;
    });
    // Preloading only warms the caches, so an error that leaves the job, for instance while the
    // stores are built, is dropped here and the caller still gets true.
    try {
        co_await task;
    } catch (const std::exception&) {
    }
    co_return true;
}

// ---- Logins ------------------------------------------------------------------------------

std::vector<PasswordCredential> AutofillService::lookUp(const std::string& domain) {
    auto& store = stores().passwords;
    const std::string normal = AutofillMatcher::normalizedDomain(domain);
    if (normal.empty()) return {};
    const std::string alternate = normal.starts_with("www.") ? normal.substr(4) : "www." + normal;
    std::vector<PasswordCredential> found = store.fetch(normal);
    for (auto& credential : store.fetch(alternate)) found.push_back(std::move(credential));
    // A login that both fetches return is kept once, by id, at its first place, which is the one
    // from the plain form.
    std::unordered_set<Uuid> seen;
    std::vector<PasswordCredential> joined;
    for (auto& credential : found)
        if (seen.insert(credential.id).second) joined.push_back(std::move(credential));
    // Only when both exact forms find nothing is the search widened to all logins of the same
    // site: a request for login.example.com then finds the one stored for example.com. An exact
    // match therefore hides logins of sibling hosts.
    if (joined.empty()) {
        for (auto& credential : store.fetchAll())
            if (AutofillMatcher::domainsMatch(credential.domain, normal)) joined.push_back(std::move(credential));
        KeychainPasswordService::klog("GET_CREDENTIALS: " + std::to_string(joined.size()) +
                                      " same-site match(es) for '" + domain + "'");
    }
    return byRecency(std::move(joined));
}

platform::Task<std::vector<PasswordCredential>> AutofillService::getPasswordCredentials(std::string domain) {
    // The job takes its own copy of the domain, since it runs on the worker and not in this call.
    auto task = worker_.run<std::vector<PasswordCredential>>([this, domain] { return lookUp(domain); });
    co_return co_await task;
}

platform::Task<std::vector<AutofillCandidate>> AutofillService::passwordCandidates(std::string domain) {
    auto task = worker_.run<std::vector<AutofillCandidate>>([this, domain] {
        std::vector<AutofillCandidate> out;
        for (const auto& credential : lookUp(domain)) {
            // Asks with the login's own domain, not the requested one, because the widened search
            // can return a login stored for another host of the site.
            auto password = stores().passwords.fetchPassword(credential.domain, credential.storeAccount());
            // A password that cannot be read becomes an empty string. AutofillMatcher::decide
            // returns early for an empty submitted password, so such a candidate can never pass
            // for an equal one.
            out.push_back({credential.id, credential.username, password.value_or(""), credential.isAnonymous});
        }
        return out;
    });
    co_return co_await task;
}

platform::Task<std::optional<std::string>> AutofillService::passwordOf(PasswordCredential credential) {
    auto task = worker_.run<std::optional<std::string>>([this, credential] {
        return stores().passwords.fetchPassword(credential.domain, credential.storeAccount());
    });
    co_return co_await task;
}

platform::Task<bool> AutofillService::saveLogin(PasswordCredential credential) {
    auto task = onWorker([this, credential = std::move(credential)] {
        // If the save throws, the next line is not reached and the caches stay as they are.
        stores().passwords.save(credential);
        invalidateCache();
    });
    co_return co_await task;
}

platform::Task<bool> AutofillService::savePasswordCredential(std::string domain, std::string username,
                                                             std::string password, std::optional<std::string> notes) {
    PasswordCredential credential;
    credential.domain = std::move(domain);
    credential.username = std::move(username);
    credential.password = std::move(password);
    credential.notes = std::move(notes);
    return saveLogin(std::move(credential));
}

platform::Task<bool> AutofillService::saveAnonymousCredential(std::string domain, std::string password) {
    PasswordCredential credential;
    credential.domain = std::move(domain);
    credential.password = std::move(password);
    credential.isAnonymous = true;
    return saveLogin(std::move(credential));
}

platform::Task<bool> AutofillService::editSavedLogin(Uuid id, std::string domain,
                                                     std::function<void(PasswordCredential&)> edit) {
    auto task = onWorker([this, id, domain, edit] {
        // Starts from the stored record, so fields that the edit leaves alone keep their values.
        // An id that the lookup for this domain does not return throws before anything is written.
        PasswordCredential updated = savedLogin(lookUp(domain), id);
        // The edit runs on the worker, which is why setUsername's may call stores(). It also runs
        // before the save, so an edit that throws leaves the store unchanged.
        edit(updated);
        updated.updatedAt = Date::now();
        stores().passwords.save(updated);
        invalidateCache();
    });
    co_return co_await task;
}

platform::Task<bool> AutofillService::updatePassword(Uuid id, std::string domain, std::string newPassword) {
    return editSavedLogin(id, std::move(domain),
                          [newPassword](PasswordCredential& login) { login.password = newPassword; });
}

platform::Task<bool> AutofillService::setUsername(Uuid id, std::string domain, std::string username) {
    return editSavedLogin(id, std::move(domain), [this, id, username](PasswordCredential& login) {
        auto password = stores().passwords.fetchPassword(login.domain, id.toString());
        // Stops here rather than save the login with a password that could not be read.
        if (!password) throw AutofillError(AutofillError::Kind::passwordUnreadable);
        login.username = username;
        login.password = *password;
        login.isAnonymous = true;
    });
}

// ---- Cards and addresses -----------------------------------------------------------------

template <typename Record>
std::vector<Record> AutofillService::loadKind(AutofillCredentialType type, std::optional<std::vector<Record>>& cache) {
    // Needs both a cache of this kind and a fresh stamp. The stamp may come from the other kind:
    // after a read of cards alone, the first read of addresses still goes to the store.
    if (cache && cacheLoadedAt_ && Date::now().secondsSince(*cacheLoadedAt_) < kCacheSeconds) return byRecency(*cache);
    auto& storage = stores().storage;
    std::vector<Record> loaded;
    for (const auto& id : storage.listCredentialIds(type)) {
        // The try is inside the loop, so one record that fails to load or parse costs only itself
        // and the rest are still returned.
        try {
            const auto json = storage.loadCredentialJson(type, id);
            if (!json) continue;
            loaded.push_back(Record::fromJson(*json));
        } catch (const std::exception&) {
            logLine(std::string("⚠️ AutofillService: passed over an unreadable ") + autofillCredentialTypeName(type) +
                    " record " + id.toString());
        }
    }
    // The cache keeps the load order; byRecency sorts a copy on each read.
    cache = loaded;
    if (!cacheLoadedAt_) cacheLoadedAt_ = Date::now();
    return byRecency(std::move(loaded));
}

platform::Task<std::vector<CreditCardCredential>> AutofillService::getCreditCards() {
    auto task = worker_.run<std::vector<CreditCardCredential>>(
        [this] { return loadKind(AutofillCredentialType::creditCard, cardCache_); });
    co_return co_await task;
}

platform::Task<std::vector<AddressCredential>> AutofillService::getAddresses() {
    auto task = worker_.run<std::vector<AddressCredential>>(
        [this] { return loadKind(AutofillCredentialType::address, addressCache_); });
    co_return co_await task;
}

platform::Task<bool> AutofillService::saveCreditCard(CreditCardCredential card) {
    auto task = onWorker([this, card] {
        stores().storage.saveCredential(card.toJson(), AutofillCredentialType::creditCard, card.id);
        // The log gets the last four digits and the billing address id, not the full number.
        logLine("💳 AutofillService: Saved credit card ending in " + card.lastFour() + " (billing: " +
                (card.billingAddressId ? card.billingAddressId->toString() : std::string("none")) + ")");
        invalidateCache();
    });
    co_return co_await task;
}

platform::Task<bool> AutofillService::saveAddress(AddressCredential address) {
    auto task = onWorker([this, address] {
        stores().storage.saveCredential(address.toJson(), AutofillCredentialType::address, address.id);
        logLine("📍 AutofillService: Saved address " + address.id.toString());
        invalidateCache();
    });
    co_return co_await task;
}

// ---- Never-save list ---------------------------------------------------------------------

std::vector<AutofillExclusion> AutofillService::exclusions() const {
    std::vector<AutofillExclusion> out;
    const auto value = defaults().value(kExclusionsKey);
    // A missing key, or a value that is not an array, counts as an empty list.
    if (!value || !value->is_array()) return out;
    try {
        for (const auto& entry : *value) out.push_back(AutofillExclusion::fromJson(entry));
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

void AutofillService::setExclusions(const std::vector<AutofillExclusion>& list) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& entry : list) array.push_back(entry.toJson());
    defaults().set(kExclusionsKey, std::move(array));
}

bool AutofillService::isExcluded(const std::string& domain, AutofillCredentialType type) const {
    // An exclusion has flags for passwords and cards only, so addresses are never excluded.
    if (type == AutofillCredentialType::address) return false;
    for (const auto& entry : exclusions()) {
        // Compares by site, so an entry for example.com also covers login.example.com.
        if (!AutofillMatcher::domainsMatch(entry.domain, domain)) continue;
        // Goes on after a matching entry whose flag is off, because another entry of the same site
        // may have it on.
        if (type == AutofillCredentialType::password ? entry.excludePasswords : entry.excludeCards) return true;
    }
    return false;
}

void AutofillService::excludeDomain(const std::string& domain, bool forPasswords, bool forCards) {
    const std::string normal = AutofillMatcher::normalizedDomain(domain);
    if (normal.empty()) return;
    auto list = exclusions();
    // Compares for equality, unlike isExcluded, so example.com and login.example.com can each have
    // an entry.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.domain == normal; });
    if (it != list.end()) {
        // Flags are only ever added: an entry for passwords that is called again with cards alone
        // ends up with both.
        it->excludePasswords = it->excludePasswords || forPasswords;
        it->excludeCards = it->excludeCards || forCards;
    } else {
        AutofillExclusion entry;
        entry.domain = normal;
        entry.excludePasswords = forPasswords;
        entry.excludeCards = forCards;
        list.push_back(entry);
    }
    setExclusions(list);
    logLine(std::string("🔑 AutofillService: never-save entry set (passwords=") + (forPasswords ? "1" : "0") +
            " cards=" + (forCards ? "1" : "0") + ")");
}

void AutofillService::clearExclusions() { defaults().remove(kExclusionsKey); }

}  // namespace ombrel
