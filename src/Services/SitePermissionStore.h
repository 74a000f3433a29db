#pragma once

#include "Models/SitePermissionDecision.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class DefaultsStore;
}

/// What a site asks the user for: "geolocation" (the user's position) or
/// "notifications" (desktop notifications). Any text makes one; nothing rejects others.
struct SitePermissionCapability {
    std::string rawValue;

    static SitePermissionCapability geolocation() { return {"geolocation"}; }
    static SitePermissionCapability notifications() { return {"notifications"}; }
    bool operator==(const SitePermissionCapability&) const = default;
    auto operator<=>(const SitePermissionCapability&) const = default;
};

const char* toString(SitePermissionDecision decision);

/// The user's answer for each site and capability, kept across runs in the user
/// defaults under "sitePermissions.v1": {capability: {domain: "granted" | "denied"}}.
/// Every operation reads the whole entry and, when it changes it, writes it whole
/// again, under the store's lock; any thread.
///
/// An entry that cannot be read is never replaced by the decisions made after it: the
/// first write moves it aside under "sitePermissions.v1.unreadable" (keeping an older
/// one there) and says so in the log, so what the user decided before is not lost.
class SitePermissionStore {
public:
    static constexpr const char* kStorageKey = "sitePermissions.v1";
    static constexpr const char* kUnreadableKey = "sitePermissions.v1.unreadable";

    struct Entry {
        std::string domain;
        SitePermissionDecision decision;
        bool operator==(const Entry&) const = default;
    };

    explicit SitePermissionStore(platform::DefaultsStore& defaults);
    /// Over the standard defaults as they are at each call (tests may swap them).
    SitePermissionStore();

    /// The program's store, over the standard defaults; tests swap in their own.
    static SitePermissionStore& shared();
    static void setSharedForTesting(SitePermissionStore* store);

    /// A site as the store keys it: lower case, one leading "www." dropped.
    static std::string normalizedDomain(const std::string& domain);

    /// Every decision of the capability, by domain in ascending order.
    std::vector<Entry> all(const SitePermissionCapability& capability) const;
    std::optional<SitePermissionDecision> decision(const std::string& domain,
                                                   const SitePermissionCapability& capability) const;
    void set(SitePermissionDecision decision, const std::string& domain, const SitePermissionCapability& capability);
    void remove(const std::string& domain, const SitePermissionCapability& capability);

    /// Whether the stored entry could not be read the last time it was looked at.
    bool storedEntryUnreadable() const;

private:
    struct Loaded;
    Loaded load() const;
    void write(Loaded& loaded);

    platform::DefaultsStore& defaults() const;

    platform::DefaultsStore* defaults_ = nullptr;
    mutable std::mutex lock_;
    mutable bool unreadable_ = false;
    mutable bool reported_ = false;
};

}  // namespace ombrel
