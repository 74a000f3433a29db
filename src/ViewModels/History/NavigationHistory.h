#pragma once

#include "Models/NavigationHistoryEntry.h"
#include "Models/SiteNode.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/Published.h"

#include <nlohmann/json_fwd.hpp>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel {

class MindmapGraph;
class NavigationLedger;
class NavigationStateStore;
class WebViewRegistry;

/// One visit of the ledger as the view model passes it around: the fields (and the
/// JSON form) of the record an earlier version kept, compared by page.
struct NavigationHistoryEntry : OldNavigationHistoryEntry {
    bool operator==(const NavigationHistoryEntry& other) const { return pageId == other.pageId; }
    static NavigationHistoryEntry fromJson(const nlohmann::json& json);
    static NavigationHistoryEntry fromLedgerRow(const SQLiteHistoryEntry& row);
};

enum class HistoryDirection { back, forward };

/// One step of the collapsed site-node history: the latest entry of a run of visits
/// to one site node.
struct SiteNodeHistoryStep {
    Uuid siteNodeId;
    SQLiteHistoryEntry entry;
};

/// The ledger entries around the current one, oldest first.
struct TrailSnapshot {
    std::vector<SQLiteHistoryEntry> entries;
    std::optional<std::int64_t> currentEntryId;
    /// How many of `entries` lie before the cursor.
    std::size_t backCount = 0;
};

/// The map's navigation history as the window reads it: the trail of visits around
/// the ledger's cursor (live entries only), the site-node steps it collapses into,
/// the lineage jumps, whether Back and Forward lead anywhere, and the writing of a
/// visit (deduplicated, after the rows it names). The visits themselves are the
/// ledger's (`Services/Navigation/NavigationLedger`, written by the map's store);
/// moving the viewer to an entry is the history navigator's (`HistoryNavigator`).
/// Main thread only.
class NavigationHistory {
public:
    /// What the history reaches of the rest; the references outlive it.
    struct Host {
        /// The map (none when it could not be loaded).
        std::function<MindmapGraph*()> graph;
        NavigationLedger& ledger;
        WebViewRegistry& registry;
        NavigationStateStore& navigationStates;
        /// The map on show.
        std::function<std::int64_t()> currentMapId;
        /// The site node on show (the lineage jumps start from it).
        const Published<std::optional<SiteNode>>& currentSiteNode;
        /// The monotonic clock of the main scheduler, in seconds.
        std::function<double()> now;
        /// Something Back, Forward or the steps offer may have changed.
        std::function<void()> changed;
    };

    explicit NavigationHistory(Host host);
    ~NavigationHistory();
    NavigationHistory(const NavigationHistory&) = delete;
    NavigationHistory& operator=(const NavigationHistory&) = delete;

    /// Reads the stored trails (on the map's store) once, after taking over what an
    /// earlier version kept in the user defaults; `changed` runs when they are in and
    /// the map is loaded.
    void load();

    // ---- Reads (NavigationHistory.cpp) ----------------------------------------------
    std::optional<NavigationHistoryEntry> currentEntry() const;
    /// The address the site node was last at: the current entry's, else the latest visit's.
    std::optional<Url> restoreURL(const Uuid& siteNodeId) const;
    /// The live entries nearest the cursor of the map on show (at most 500 each side),
    /// with the topic names as the map holds them now.
    TrailSnapshot orderedTrail() const;
    /// The trail's entries in the direction, nearest first, at most a stack's worth
    /// (pointers into `trail`).
    static std::vector<const SQLiteHistoryEntry*> stack(HistoryDirection direction, const TrailSnapshot& trail);
    /// Whether a step that way leads to a live page other than the current one.
    bool canNavigateInDirection(HistoryDirection direction, const TrailSnapshot& trail) const;
    /// The same, on the trail as it is now.
    bool canNavigateInDirection(HistoryDirection direction) const {
        return canNavigateInDirection(direction, orderedTrail());
    }
    /// Runs of visits to one site node collapsed into one step each, and the index of
    /// the current step (-1: none).
    std::pair<std::vector<SiteNodeHistoryStep>, int> collapsedSiteNodeHistory(const TrailSnapshot& snapshot) const;
    /// The entries the lineage jumps lead to from the site node on show (back: where it
    /// was spawned from; forward: what it spawned).
    std::pair<std::optional<SQLiteHistoryEntry>, std::optional<SQLiteHistoryEntry>> lineageDestinations(
        const TrailSnapshot& snapshot) const;

    // ---- Writes (NavigationHistory.cpp) ---------------------------------------------
    /// Records a visit of the page in the ledger of its topic's map, unless a step
    /// through the history is landing on it, it is a pin warming up, the same visit was
    /// pushed within half a second, or it is the current entry already.
    void push(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool lineageSpawn);
    /// Rewrites the ledger's ids after records were copied under new ones (the copies'
    /// rows are handed to the store first).
    void remap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping, const std::unordered_map<Uuid, Uuid>& pageMapping);

private:
    void migrateLegacyHistory();
    /// Queues the rows a ledger visit of the site node names, then hands the visit over.
    void persistRowsBeforeLedgerWrite(const Uuid& siteNodeId, const std::optional<Uuid>& pageId);
    /// Whether a ledger entry still leads somewhere in the map: its site node, when the
    /// map holds it, live in a live topic of the map.
    bool ledgerEntryIsLive(const SQLiteHistoryEntry& entry, std::int64_t mapId) const;
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;

    Host host_;
    sigc::connection ledgerLoaded_;
    /// Visits pushed lately (address, page and node) with when, for the duplicate window.
    std::map<std::string, double> recentPushes_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
