/*
 * Remembers per capability and site whether the user said yes or no, as one nested JSON object in
 * the user defaults. Reads go through load, which decodes the stored entry into a map; set and
 * remove load, change that map and pass it to write, which replaces the entry as a whole. No
 * decisions are cached between calls, so the defaults stay the single source. The public
 * operations on an instance take lock_ first, and load and write count on it being held, as the
 * mutex is not recursive.
 */
#include "Services/SitePermissionStore.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// Not owned: whoever sets the override must keep the object alive and reset the pointer before
// destroying it.
SitePermissionStore* sharedSitePermissionOverride = nullptr;

using DecisionMap = std::map<std::string, std::map<std::string, SitePermissionDecision>>;

std::optional<SitePermissionDecision> decisionFromText(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text == "granted") return SitePermissionDecision::granted;
    if (text == "denied") return SitePermissionDecision::denied;
    return std::nullopt;
}

// The stored entry as decisions; none when it is not the nested object it must be.
std::optional<DecisionMap> decode(const nlohmann::json& stored) {
    nlohmann::json object = stored;
    // Written as JSON text by an earlier version of the store: read that too.
    if (stored.is_string()) {
        // Covers an entry whose value is a string such as
        // "{\"geolocation\":{\"example.com\":\"granted\"}}". Text that is not JSON comes back
        // discarded instead of throwing.
        object = nlohmann::json::parse(stored.get_ref<const std::string&>(), nullptr, false);
        if (object.is_discarded()) return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    DecisionMap map;
    for (const auto& [capability, domains] : object.items()) {
        if (!domains.is_object()) return std::nullopt;
        auto& inner = map[capability];
        for (const auto& [domain, value] : domains.items()) {
            const auto decision = decisionFromText(value);
            // One unknown value rejects the whole entry. Dropping just that value would make the
            // entry look readable, and the next write would then store the reduced map and lose
            // the rest for good.
            if (!decision) return std::nullopt;
            inner[domain] = *decision;
        }
    }
    return map;
}

}  // namespace

const char* toString(SitePermissionDecision decision) {
    return decision == SitePermissionDecision::granted ? "granted" : "denied";
}

// Carries the result of one load to the write that may follow. When unreadable is set the map is
// empty, so new decisions start from nothing while the old value waits to be put aside.
struct SitePermissionStore::Loaded {
    DecisionMap map;
    /// The stored value that could not be read, to keep aside before a write.
    std::optional<nlohmann::json> unreadable;
};

SitePermissionStore::SitePermissionStore(platform::DefaultsStore& defaults) : defaults_(&defaults) {}

SitePermissionStore::SitePermissionStore() = default;

platform::DefaultsStore& SitePermissionStore::defaults() const {
    return defaults_ ? *defaults_ : platform::DefaultsStore::standard();
}

SitePermissionStore& SitePermissionStore::shared() {
    if (sharedSitePermissionOverride) return *sharedSitePermissionOverride;
    static SitePermissionStore store;
    return store;
}

void SitePermissionStore::setSharedForTesting(SitePermissionStore* store) { sharedSitePermissionOverride = store; }

std::string SitePermissionStore::normalizedDomain(const std::string& domain) {
    std::string lower = domain;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.starts_with("www.")) lower.erase(0, 4);
    return lower;
}

// Call with lock_ held: although const, this updates unreadable_ and reported_. A missing entry is
// the normal first-run state and gives an empty map without counting as unreadable.
SitePermissionStore::Loaded SitePermissionStore::load() const {
    Loaded loaded;
    const auto stored = defaults().value(kStorageKey);
    if (!stored) {
        unreadable_ = false;
        return loaded;
    }
    if (auto map = decode(*stored)) {
        unreadable_ = false;
        loaded.map = std::move(*map);
        return loaded;
    }
    unreadable_ = true;
    loaded.unreadable = *stored;
    // Every operation loads again, so without this flag the same warning would be logged at each
    // permission lookup.
    if (!reported_) {
        reported_ = true;
        platform::logLine(std::string("⚠️ Site permissions: the stored decisions (") + kStorageKey +
                          ") cannot be read; they are kept under " + kUnreadableKey +
                          " and sites will ask again");
    }
    return loaded;
}

// Call with lock_ held and with the result of a load made under the same lock, or a decision
// written in between would be overwritten. The unreadable value is put aside before kStorageKey is
// replaced, because after that set the old content is gone.
void SitePermissionStore::write(Loaded& loaded) {
    if (loaded.unreadable) {
        // Keep the first unreadable entry: a later one would only be the same kind of loss.
        if (!defaults().contains(kUnreadableKey)) defaults().set(kUnreadableKey, *loaded.unreadable);
        platform::logLine(std::string("⚠️ Site permissions: unreadable decisions moved aside to ") + kUnreadableKey);
        loaded.unreadable.reset();
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [capability, domains] : loaded.map) {
        // The inner object is created even for a capability without domains, so one emptied by
        // remove is stored as {} and decodes again as an empty map.
        auto& inner = object[capability] = nlohmann::json::object();
        for (const auto& [domain, decision] : domains) inner[domain] = toString(decision);
    }
    defaults().set(kStorageKey, std::move(object));
    unreadable_ = false;
}

std::vector<SitePermissionStore::Entry> SitePermissionStore::all(const SitePermissionCapability& capability) const {
    std::lock_guard hold(lock_);
    const auto loaded = load();
    std::vector<Entry> entries;
    const auto it = loaded.map.find(capability.rawValue);
    if (it == loaded.map.end()) return entries;
    // The map's order is the domains' ascending order.
    for (const auto& [domain, decision] : it->second) entries.push_back({domain, decision});
    return entries;
}

std::optional<SitePermissionDecision> SitePermissionStore::decision(const std::string& domain,
                                                                    const SitePermissionCapability& capability) const {
    std::lock_guard hold(lock_);
    const auto loaded = load();
    const auto it = loaded.map.find(capability.rawValue);
    if (it == loaded.map.end()) return std::nullopt;
    const auto found = it->second.find(normalizedDomain(domain));
    if (found == it->second.end()) return std::nullopt;
    return found->second;
}

void SitePermissionStore::set(SitePermissionDecision decision, const std::string& domain,
                              const SitePermissionCapability& capability) {
    std::lock_guard hold(lock_);
    auto loaded = load();
    loaded.map[capability.rawValue][normalizedDomain(domain)] = decision;
    write(loaded);
}

void SitePermissionStore::remove(const std::string& domain, const SitePermissionCapability& capability) {
    std::lock_guard hold(lock_);
    auto loaded = load();
    if (const auto it = loaded.map.find(capability.rawValue); it != loaded.map.end())
        it->second.erase(normalizedDomain(domain));
    // The write happens even when nothing matched. On an unreadable entry, a removal therefore
    // also moves the old value aside and leaves an empty object in its place.
    write(loaded);
}

// Loads for the side effect of refreshing unreadable_, so the answer reflects the entry as it is
// now and not as an earlier call found it.
bool SitePermissionStore::storedEntryUnreadable() const {
    std::lock_guard hold(lock_);
    (void)load();
    return unreadable_;
}

}  // namespace ombrel
