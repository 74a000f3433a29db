#pragma once

#include "Database/DatabaseError.h"
#include "Models/NavigationHistoryEntry.h"
#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::db {

using ombrel::OldNavigationHistoryEntry;
using ombrel::SQLiteHistoryEntry;

class DatabaseManager;
class Statement;

/// The per-map trail of visits behind the back and forward buttons, with its cursor
/// (key "current_entry_id" of `navigation_state`). Going back or forward only moves
/// the cursor; a visit pushed while the cursor stands before the end of the trail
/// stamps the later visits `diverged_at`, which takes them off both stacks for good.
///
/// A visit never names a row that is not stored: a page or topic not written (yet) is
/// left out of the visit, and a visit of a site node that is not stored is refused. In
/// the program the map's store (thread "map-store") makes every read and write, after
/// the rows the visits name; the main thread keeps its own copy (`NavigationLedger`).
///
/// Every write runs under the database's write lock, in a transaction whose foreign
/// keys are checked at its commit. Reads take no lock.
class NavigationHistoryRepository {
public:
    struct EntryCount {
        int total = 0;
        int active = 0;
        int diverged = 0;
    };

    /// Thrown by `push` and `record` for a visit of a site node that is not stored.
    struct SiteNodeNotStored : DatabaseError {
        explicit SiteNodeNotStored(const Uuid& id)
            : DatabaseError(DatabaseError::executeFailed("the visit's site node " + id.toString() + " is not stored")) {}
    };

    explicit NavigationHistoryRepository(DatabaseManager& db) : db_(db) {}

    std::optional<std::int64_t> getCurrentEntryId(std::int64_t mapId);
    /// With an id: makes it the map's cursor. Without: removes the cursor.
    void setCurrentEntryId(std::optional<std::int64_t> entryId, std::int64_t mapId);

    /// Appends a visit to the map's trail and makes it the cursor; visits after the old
    /// cursor leave the trail. Answers the new entry's id. All or nothing; throws
    /// `executeFailed` when the site node is not stored.
    std::int64_t push(const Url& url, const std::optional<Uuid>& pageId, const Uuid& siteNodeId,
                      const std::optional<Uuid>& branchId, const std::optional<std::string>& title,
                      std::int64_t mapId, bool divergeCurrentIfSamePage = false, bool lineageSpawn = false);

    /// `push` of a visit whose id was given out by the caller (`entry.id`, above every
    /// id stored). `entry.branchName` and `entry.visitedAt` are not used: the visit is
    /// stamped now.
    void record(const SQLiteHistoryEntry& entry, std::int64_t mapId, bool lineageSpawn);

    /// The highest entry id ever given out (0 for none): ids are never reused.
    std::int64_t highestEntryId();

    /// The live visits of one map around its cursor, oldest first: at most `limit`
    /// before the cursor and `limit` after it, and the cursor's own. Empty without a
    /// cursor.
    using TrailWindow = NavigationTrailWindow;
    /// The window of every map.
    std::unordered_map<std::int64_t, TrailWindow> readTrails(int limit);

    /// How many stack reads (`getBackStack`, `getForwardStack`) every repository made
    /// so far: the costly read of a long trail, which callers keep to one per change.
    static std::uint64_t stackReadCount();

    /// Live entries before the cursor, nearest first.
    std::vector<SQLiteHistoryEntry> getBackStack(int limit, std::int64_t mapId);
    /// Live entries after the cursor, nearest first.
    std::vector<SQLiteHistoryEntry> getForwardStack(int limit, std::int64_t mapId);

    std::optional<SQLiteHistoryEntry> getCurrentEntry(std::int64_t mapId);
    std::optional<SQLiteHistoryEntry> getEntry(std::int64_t entryId);
    std::optional<SQLiteHistoryEntry> latestEntry(const Uuid& siteNodeId, std::int64_t mapId);

    /// Visited URLs of the map that start with the typed text (after any scheme and
    /// "www."), each once, latest visit first. Never throws.
    std::vector<std::string> urlSuggestions(std::string_view typedText, std::int64_t mapId, int limit);

    /// Removes the map's trail and cursor.
    void clearHistory(std::int64_t mapId);

    EntryCount getEntryCount();

    /// Rewrites site-node and page ids of every map's trail after records were copied
    /// under new ids; a pair whose new record is not stored is left out.
    void batchRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                    const std::unordered_map<Uuid, Uuid>& pageMapping);

    /// Imports the legacy trail into map 1 once; does nothing when the table holds any row.
    /// Entries of site nodes not stored are left out, pages not stored are not named.
    void migrateFromUserDefaults(const std::vector<OldNavigationHistoryEntry>& backStack,
                                 const std::vector<OldNavigationHistoryEntry>& forwardStack,
                                 const std::optional<OldNavigationHistoryEntry>& current);

private:
    std::vector<SQLiteHistoryEntry> readStack(int limit, std::int64_t mapId, bool forward);
    std::optional<std::int64_t> insertLegacy(const OldNavigationHistoryEntry& entry);
    std::int64_t insertVisit(std::optional<std::int64_t> id, const Url& url, const std::optional<Uuid>& pageId,
                             const Uuid& siteNodeId, const std::optional<Uuid>& branchId,
                             const std::optional<std::string>& title, std::int64_t mapId,
                             bool divergeCurrentIfSamePage, bool lineageSpawn);
    bool stored(const char* table, const Uuid& id);
    static std::optional<SQLiteHistoryEntry> entryFromStatement(const Statement& st, bool includeBranchName);

    DatabaseManager& db_;
};

}  // namespace ombrel::db
