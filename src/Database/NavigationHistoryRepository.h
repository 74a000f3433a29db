#pragma once

#include "Database/MainThreadSqlAllowance.h"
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

class DatabaseManager;
class Statement;

/// One visit of the navigation trail (a row of `navigation_history`).
struct SQLiteHistoryEntry {
    std::int64_t id = 0;
    Url url;
    std::optional<Uuid> pageId;
    Uuid siteNodeId;
    std::optional<Uuid> branchId;
    /// The name of the topic recorded with the visit, where the query joins it.
    std::optional<std::string> branchName;
    std::optional<std::string> title;
    Date visitedAt;
    bool lineageSpawn = false;
};

/// One visit of the trail an earlier version kept in the user defaults.
struct OldNavigationHistoryEntry {
    Uuid pageId;
    Uuid siteNodeId;
    Url url;
    /// Coded as seconds since 2001-01-01 (the legacy form).
    Date timestamp;
    std::optional<std::string> title;
    std::optional<Uuid> branchId;
    std::optional<std::string> branchName;

    nlohmann::json toJson() const;
    /// Throws nlohmann::json::exception when a required key is missing or malformed.
    static OldNavigationHistoryEntry fromJson(const nlohmann::json& json);
};

/// The per-map trail of visits behind the back and forward buttons, with its cursor
/// (key "current_entry_id" of `navigation_state`). Going back or forward only moves
/// the cursor; a visit pushed while the cursor stands before the end of the trail
/// stamps the later visits `diverged_at`, which takes them off both stacks for good.
///
/// Every write runs under the database's write lock. Reads take no lock.
class NavigationHistoryRepository {
public:
    struct EntryCount {
        int total = 0;
        int active = 0;
        int diverged = 0;
    };

    explicit NavigationHistoryRepository(DatabaseManager& db) : db_(db) {}

    std::optional<std::int64_t> getCurrentEntryId(std::int64_t mapId);
    /// With an id: makes it the map's cursor. Without: removes the cursor.
    void setCurrentEntryId(std::optional<std::int64_t> entryId, std::int64_t mapId);

    /// Appends a visit to the map's trail and makes it the cursor; visits after the old
    /// cursor leave the trail. Answers the new entry's id. All or nothing.
    std::int64_t push(const Url& url, const std::optional<Uuid>& pageId, const Uuid& siteNodeId,
                      const std::optional<Uuid>& branchId, const std::optional<std::string>& title,
                      std::int64_t mapId, bool divergeCurrentIfSamePage = false, bool lineageSpawn = false);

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
    /// under new ids.
    void batchRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                    const std::unordered_map<Uuid, Uuid>& pageMapping);

    /// Imports the legacy trail into map 1 once; does nothing when the table holds any row.
    void migrateFromUserDefaults(const std::vector<OldNavigationHistoryEntry>& backStack,
                                 const std::vector<OldNavigationHistoryEntry>& forwardStack,
                                 const std::optional<OldNavigationHistoryEntry>& current);

private:
    std::vector<SQLiteHistoryEntry> readStack(int limit, std::int64_t mapId, bool forward);
    std::int64_t insertLegacy(const OldNavigationHistoryEntry& entry);
    static std::optional<SQLiteHistoryEntry> entryFromStatement(const Statement& st, bool includeBranchName);

    DatabaseManager& db_;
    /// Listed in `MainThreadSqlAllowance`: still read and written on the main thread.
    MainThreadSqlAllowance mainThreadAllowance_;
};

}  // namespace ombrel::db
