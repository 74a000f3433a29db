/*
 * Keeps one trail of visits per map in SQLite: history rows ordered by id, and a cursor row in
 * `navigation_state` naming the visit the map is at. Recording a visit marks the live rows beyond
 * the cursor as diverged instead of deleting them, inserts the new row and moves the cursor onto
 * it. The back and forward stacks are then the live rows (`diverged_at` null) with ids below and
 * above the cursor, so stepping through the trail needs only `setCurrentEntryId`. Writers that
 * take the write lock call `setCurrentEntryId`, which takes it again, so the lock has to be
 * re-entrant.
 */
#include "Database/NavigationHistoryRepository.h"

#include "Database/DatabaseError.h"
#include "Database/LikePattern.h"
#include "Database/DatabaseManager.h"
#include "Database/HighestRowId.h"
#include "Database/Statement.h"
#include "Platform/Log.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cstdio>

namespace ombrel::db {

namespace {

// Looked up together with a map id, so each map has its own cursor under this one key.
constexpr const char* kCursorKey = "current_entry_id";

// `entryFromStatement` reads these by position, 0 to 7, so a change of order here has to be made
// there too. Queries using it must alias the history table as `h`; a branch name, when wanted, is
// added right after as column 8.
constexpr const char* kEntryColumns =
    "h.id, h.url, h.page_id, h.site_node_id, h.branch_id, h.title, h.visited_at, h.lineage_spawn";

// Text beyond 255 bytes is cut off by `snprintf`, so this suits short log lines with numbers, not
// titles or URLs. The format has to match the argument types exactly, as nothing converts them.
std::string formatLine(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Changes A to Z only and leaves other bytes as they are, so UTF-8 text stays intact. SQLite's
// built-in `lower()` has the same ASCII range, which keeps both sides of the comparison in
// `urlSuggestions` alike.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// MARK: - Cursor

std::optional<std::int64_t> NavigationHistoryRepository::getCurrentEntryId(std::int64_t mapId) {
    auto st = db_.prepare("SELECT value FROM navigation_state WHERE key = ? AND map_id = ?");
    st.bind(kCursorKey).bind(static_cast<long long>(mapId));
    if (!st.step().isRow()) return std::nullopt;
    const auto text = st.string(0);
    // A missing row, a null and an empty value all mean the map has no cursor.
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text has to be one number: "42" gives 42, while "42x" stops early and counts as no
    // cursor, as does a value too large for 64 bits.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// Moves the map's cursor, or removes it when `entryId` is empty. History rows are left alone and
// the id is not checked against them. A failed move throws, which lets `insertVisit` abandon the
// visit it is recording; a failed removal is ignored.
void NavigationHistoryRepository::setCurrentEntryId(std::optional<std::int64_t> entryId, std::int64_t mapId) {
    db_.requireCurrentSchema();
    db_.withWriteLock([&] {
        if (!entryId) {
            auto st = db_.prepare("DELETE FROM navigation_state WHERE key = ? AND map_id = ?");
            st.bind(kCursorKey).bind(static_cast<long long>(mapId));
            (void)st.step();  // a failure leaves the old cursor; nothing to report
            return;
        }
        // `%lld` needs `long long`, which `std::int64_t` is not on every platform.
        const auto id = static_cast<long long>(*entryId);
        const auto map = static_cast<long long>(mapId);
        platform::logLine(formatLine("📦 NavHistory: setCurrentEntryId(%lld, map=%lld) - executing INSERT OR REPLACE", id, map));
        auto st = db_.prepare("INSERT OR REPLACE INTO navigation_state (key, map_id, value) VALUES (?, ?, ?)");
        // The id is stored as decimal text, the form `getCurrentEntryId` parses.
        st.bind(kCursorKey).bind(map).bind(std::to_string(*entryId));
        const auto result = st.step();
        if (result.isError()) {
            platform::logLine("❌ NavHistory: setCurrentEntryId failed: " + result.message);
            throw DatabaseError::executeFailed(result.message);
        }
        platform::logLine(formatLine("📦 NavHistory: setCurrentEntryId(%lld, map=%lld) - completed successfully", id, map));
    });
}

// MARK: - Push

bool NavigationHistoryRepository::stored(const char* table, const Uuid& id) {
    // `table` is one of the fixed names below, never outside input.
    auto st = db_.prepare(std::string("SELECT 1 FROM ") + table + " WHERE id = ?");
    // The id can be bound, but SQL takes no parameter for a table name, which is why that part is
    // joined into the text.
    st.bind(id);
    return st.step().isRow();
}

// Records a visit under an id chosen by the database and returns that id. With
// `divergeCurrentIfSamePage`, a current visit to the same page is replaced in the trail rather
// than kept behind the new one.
std::int64_t NavigationHistoryRepository::push(const Url& url, const std::optional<Uuid>& pageId,
                                               const Uuid& siteNodeId, const std::optional<Uuid>& branchId,
                                               const std::optional<std::string>& title, std::int64_t mapId,
                                               bool divergeCurrentIfSamePage, bool lineageSpawn) {
    return insertVisit(std::nullopt, url, pageId, siteNodeId, branchId, title, mapId, divergeCurrentIfSamePage,
                       lineageSpawn);
}

// Records a visit whose id the caller has already given out. The time stored is that of the
// insert, not `entry.visitedAt`, and the current visit is never replaced.
void NavigationHistoryRepository::record(const SQLiteHistoryEntry& entry, std::int64_t mapId, bool lineageSpawn) {
    (void)insertVisit(entry.id, entry.url, entry.pageId, entry.siteNodeId, entry.branchId, entry.title, mapId, false,
                      lineageSpawn);
}

// Shared by `push` and `record`. With live rows 10, 11 and 12 and the cursor on 11, a new visit
// marks 12 as diverged, inserts 13 and sets the cursor to 13; going back from there reaches 11.
// Throws when the site node has no row, since a visit cannot do without one.
std::int64_t NavigationHistoryRepository::insertVisit(std::optional<std::int64_t> id, const Url& url,
                                                      const std::optional<Uuid>& pageId, const Uuid& siteNodeId,
                                                      const std::optional<Uuid>& branchId,
                                                      const std::optional<std::string>& title, std::int64_t mapId,
                                                      bool divergeCurrentIfSamePage, bool lineageSpawn) {
    return db_.withWriteLock([&]() -> std::int64_t {
        std::int64_t newId = 0;
        // One transaction holds the cut, the insert and the cursor move, so the trail is not cut
        // without the new visit taking its place.
        db_.transactionCheckingReferencesAtCommit([&] {
            if (!stored("site_nodes", siteNodeId))
                throw SiteNodeNotStored(siteNodeId);
            // A page or topic without a row (a page refused for its address, a topic not
            // written) is left out of the visit rather than named.
            const std::optional<Uuid> page = pageId && stored("pages", *pageId) ? pageId : std::nullopt;
            const std::optional<Uuid> branch = branchId && stored("branches", *branchId) ? branchId : std::nullopt;
            const auto current = getCurrentEntryId(mapId);
            if (current) {
                // Has to run before the insert: the new row normally gets an id above the cursor
                // and would be marked along with the old forward rows. The `IS NULL` test keeps
                // the time at which earlier rows diverged. Without a cursor nothing counts as
                // ahead, so nothing is cut.
                auto cut = db_.prepare(
                    "UPDATE navigation_history SET diverged_at = ? "
                    "WHERE id > ? AND map_id = ? AND diverged_at IS NULL");
                cut.bind(Date::now()).bind(static_cast<long long>(*current)).bind(static_cast<long long>(mapId));
                cut.stepWrite();
            }
            // Uses the checked `page`, so a page without a row never replaces anything. If the
            // cursor is on 11 and both visits name the same page, 11 is marked too and back goes
            // to the live row before it.
            if (current && divergeCurrentIfSamePage && page) {
                auto replace = db_.prepare(
                    "UPDATE navigation_history SET diverged_at = ? "
                    "WHERE id = ? AND page_id = ? AND diverged_at IS NULL");
                replace.bind(Date::now()).bind(static_cast<long long>(*current)).bind(*page);
                replace.stepWrite();
            }

            // The optional id is the last column, so the first eight values bind the same way for
            // both statements and only the ninth is conditional.
            auto insert = db_.prepare(
                id ? "INSERT INTO navigation_history "
                     "(url, page_id, site_node_id, branch_id, title, visited_at, map_id, lineage_spawn, id) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"
                   : "INSERT INTO navigation_history "
                     "(url, page_id, site_node_id, branch_id, title, visited_at, map_id, lineage_spawn) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
            insert.bind(url.absoluteString())
                .bind(page)
                .bind(siteNodeId)
                .bind(branch)
                .bind(title)
                .bind(Date::now())
                .bind(static_cast<long long>(mapId))
                .bind(lineageSpawn);
            if (id) insert.bind(static_cast<long long>(*id));
            const auto inserted = insert.step();
            if (inserted.isError()) throw DatabaseError::executeFailed(inserted.message);
            if (!inserted.isRow() || !insert.int64(0)) throw DatabaseError::executeFailed("No row id returned");
            newId = *insert.int64(0);
            // The first step delivered the returned id; this one runs the statement to its end,
            // where a late error can still show. SQLite refuses to commit while a write statement
            // is in progress, so it is also finalized before the transaction closes.
            const auto finished = insert.step();
            if (finished.isError()) throw DatabaseError::executeFailed(finished.message);
            insert.finalize();

            // Inside the same transaction, so the cursor and the row it names are committed
            // together.
            setCurrentEntryId(newId, mapId);
            if (!getCurrentEntryId(mapId)) platform::logLine("⚠️ NavHistory: current_entry_id is nil after update!");
        });
        return newId;
    });
}

std::int64_t NavigationHistoryRepository::highestEntryId() { return highestRowIdEverGiven(db_, "navigation_history"); }

// Reads a stretch of the trail around each map's cursor: up to `limit` live visits on either side
// plus the current one, oldest first. A map without a cursor still gets a window, with no entries.
// Unlike `readStack`, it does not leave out visits whose site node, topic or page is deleted.
std::unordered_map<std::int64_t, NavigationHistoryRepository::TrailWindow> NavigationHistoryRepository::readTrails(
    int limit) {
    // The ids are collected first, so the statement over `maps` is closed before the queries for
    // each map begin.
    std::vector<std::int64_t> mapIds;
    {
        auto maps = db_.prepare("SELECT id FROM maps ORDER BY id");
        while (maps.step().isRow())
            if (const auto id = maps.int64(0)) mapIds.push_back(*id);
    }
    std::unordered_map<std::int64_t, TrailWindow> trails;
    for (const auto mapId : mapIds) {
        TrailWindow& window = trails[mapId];
        window.cursor = getCurrentEntryId(mapId);
        if (!window.cursor) continue;
        // `where` completes the condition and sets the order. It must hold exactly one
        // placeholder, for the cursor, because the bindings run map, cursor, count.
        const auto read = [&](const char* where, int count) {
            auto st = db_.prepare(std::string("SELECT ") + kEntryColumns +
                                  ", b.name AS branch_name FROM navigation_history h "
                                  "LEFT JOIN branches b ON h.branch_id = b.id "
                                  "WHERE h.map_id = ? AND h.diverged_at IS NULL AND " +
                                  where + " LIMIT ?");
            st.bind(static_cast<long long>(mapId)).bind(static_cast<long long>(*window.cursor)).bind(count);
            std::vector<SQLiteHistoryEntry> entries;
            while (st.step().isRow())
                if (auto entry = entryFromStatement(st, true)) entries.push_back(std::move(*entry));
            return entries;
        };
        // The extra one is the current visit, which `<=` includes. For live ids 1 to 6, cursor 4
        // and limit 2, this reads 4, 3, 2 and the next query reads 5, 6.
        auto before = read("h.id <= ? ORDER BY h.id DESC", limit + 1);
        auto after = read("h.id > ? ORDER BY h.id ASC", limit);
        // The earlier rows were read newest first so that the limit keeps those nearest the
        // cursor; reversing them gives 2, 3, 4, and the later rows follow as 5, 6.
        window.entries.assign(std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
        window.entries.insert(window.entries.end(), std::make_move_iterator(after.begin()),
                              std::make_move_iterator(after.end()));
    }
    return trails;
}

// MARK: - Reading

std::optional<SQLiteHistoryEntry> NavigationHistoryRepository::entryFromStatement(const Statement& st,
                                                                                  bool includeBranchName) {
    // Positions follow `kEntryColumns`. A row without an id, a site node or a URL that parses
    // gives no entry, and the list readers skip it, so a list can be shorter than its limit even
    // when more rows exist. Page, topic and title may be absent.
    const auto id = st.int64(0);
    if (!id) return std::nullopt;
    const auto urlText = st.string(1);
    if (!urlText) return std::nullopt;
    auto url = Url::parse(*urlText);
    if (!url) return std::nullopt;
    const auto siteNodeId = st.uuid(3);
    if (!siteNodeId) return std::nullopt;

    SQLiteHistoryEntry entry;
    entry.id = *id;
    entry.url = std::move(*url);
    entry.siteNodeId = *siteNodeId;
    entry.pageId = st.uuid(2);
    entry.branchId = st.uuid(4);
    entry.title = st.string(5);
    // A visit without a readable time is given the present one rather than dropped.
    entry.visitedAt = st.date(6).value_or(Date::now());
    entry.lineageSpawn = st.int64(7).value_or(0) == 1;
    // Column 8 exists only in queries that add `branch_name`, so the flag has to agree with the
    // SQL.
    if (includeBranchName) entry.branchName = st.string(8);
    return entry;
}

namespace {
// One count for the whole process, shared by all repositories. Relaxed order is enough because no
// other data is published through it.
std::atomic<std::uint64_t> stackReads{0};
}

std::uint64_t NavigationHistoryRepository::stackReadCount() { return stackReads.load(std::memory_order_relaxed); }

// Returns the visits on one side of the cursor, nearest first, without the current one. With live
// ids 3, 5, 8 and 9 and the cursor on 8, back gives 5, 3 and forward gives 9. The number of reads
// is counted even when there is no cursor and the result is empty.
std::vector<SQLiteHistoryEntry> NavigationHistoryRepository::readStack(int limit, std::int64_t mapId, bool forward) {
    stackReads.fetch_add(1, std::memory_order_relaxed);
    const auto current = getCurrentEntryId(mapId);
    if (!current) return {};
    // A visit is recorded at once, while the map's rows are written by its store a moment
    // later: an entry whose site node has no row yet stays in the stack (the caller knows
    // the node from the map in memory). A stored node must be live, in a live topic of
    // this map.
    auto st = db_.prepare(std::string("SELECT ") + kEntryColumns +
                          ", b.name AS branch_name FROM navigation_history h "
                          "LEFT JOIN site_nodes s ON h.site_node_id = s.id "
                          "LEFT JOIN branches b_curr ON s.branch_id = b_curr.id "
                          "LEFT JOIN pages p ON h.page_id = p.id "
                          "LEFT JOIN branches b ON h.branch_id = b.id "
                          "WHERE h.id " + (forward ? ">" : "<") +
                          " ? AND h.map_id = ? AND h.diverged_at IS NULL "
                          "AND (s.id IS NULL OR (s.deleted_at IS NULL AND b_curr.map_id = ? "
                          "AND b_curr.deleted_at IS NULL)) "
                          "AND (p.deleted_at IS NULL OR h.page_id IS NULL) "
                          "ORDER BY h.id " + (forward ? "ASC" : "DESC") + " LIMIT ?");
    // Bound in the order of the placeholders: cursor, the visit's map, the map of the site node's
    // present topic, limit. The map appears twice because a node may have moved to another map's
    // topic since the visit. `b_curr` is that present topic, while `b` is the topic recorded with
    // the visit and supplies the name.
    st.bind(static_cast<long long>(*current))
        .bind(static_cast<long long>(mapId))
        .bind(static_cast<long long>(mapId))
        .bind(limit);
    std::vector<SQLiteHistoryEntry> entries;
    while (st.step().isRow())
        if (auto entry = entryFromStatement(st, true)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<SQLiteHistoryEntry> NavigationHistoryRepository::getBackStack(int limit, std::int64_t mapId) {
    return readStack(limit, mapId, false);
}

std::vector<SQLiteHistoryEntry> NavigationHistoryRepository::getForwardStack(int limit, std::int64_t mapId) {
    return readStack(limit, mapId, true);
}

// Follows the cursor to its row. Empty when there is no cursor and also when the cursor names a
// row that is gone.
std::optional<SQLiteHistoryEntry> NavigationHistoryRepository::getCurrentEntry(std::int64_t mapId) {
    const auto current = getCurrentEntryId(mapId);
    if (!current) return std::nullopt;
    return getEntry(*current);
}

// Looks up by id alone, so a diverged visit or one from another map is found as well.
std::optional<SQLiteHistoryEntry> NavigationHistoryRepository::getEntry(std::int64_t entryId) {
    auto st = db_.prepare(std::string("SELECT ") + kEntryColumns +
                          ", b.name AS branch_name FROM navigation_history h "
                          "LEFT JOIN branches b ON h.branch_id = b.id WHERE h.id = ?");
    st.bind(static_cast<long long>(entryId));
    if (!st.step().isRow()) return std::nullopt;
    return entryFromStatement(st, true);
}

// The newest live visit to a site node, judged by id and not by time. The query adds no branch
// name, hence the `false` passed to `entryFromStatement`.
std::optional<SQLiteHistoryEntry> NavigationHistoryRepository::latestEntry(const Uuid& siteNodeId,
                                                                           std::int64_t mapId) {
    auto st = db_.prepare(std::string("SELECT ") + kEntryColumns +
                          " FROM navigation_history h WHERE h.site_node_id = ? AND h.map_id = ? "
                          "AND h.diverged_at IS NULL ORDER BY h.id DESC LIMIT 1");
    st.bind(siteNodeId).bind(static_cast<long long>(mapId));
    if (!st.step().isRow()) return std::nullopt;
    return entryFromStatement(st, false);
}

std::vector<std::string> NavigationHistoryRepository::urlSuggestions(std::string_view typedText, std::int64_t mapId,
                                                                     int limit) {
    std::string text = lowerAscii(typedText);
    if (text.starts_with("https://"))
        text.erase(0, 8);
    else if (text.starts_with("http://"))
        text.erase(0, 7);
    if (text.starts_with("www.")) text.erase(0, 4);
    if (text.empty()) return {};
    // A typed `%` or `_` has to match itself instead of acting as a wildcard; the backslash is the
    // one named by `ESCAPE` in the query.
    const std::string escaped = escapeLike(text);

    std::vector<std::string> urls;
    try {
        // Each pattern is anchored at the start of the URL, so text found only in a path or query
        // does not match. Grouping is by the exact stored URL: repeated visits give one
        // suggestion, ranked by the latest, while http and https forms stay separate.
        auto st = db_.prepare(
            "SELECT url, MAX(visited_at) AS recent FROM navigation_history "
            "WHERE map_id = ? AND diverged_at IS NULL AND ("
            "lower(url) LIKE 'https://' || ? || '%' ESCAPE '\\' OR "
            "lower(url) LIKE 'http://' || ? || '%' ESCAPE '\\' OR "
            "lower(url) LIKE 'https://www.' || ? || '%' ESCAPE '\\' OR "
            "lower(url) LIKE 'http://www.' || ? || '%' ESCAPE '\\') "
            "GROUP BY url ORDER BY recent DESC LIMIT ?");
        st.bind(static_cast<long long>(mapId)).bind(escaped).bind(escaped).bind(escaped).bind(escaped).bind(limit);
        while (st.step().isRow())
            if (auto url = st.string(0)) urls.push_back(std::move(*url));
    } catch (const DatabaseError& e) {
        platform::logLine(std::string("⚠️ urlSuggestions query failed: ") + e.what());
        return {};
    }
    return urls;
}

// MARK: - Maintenance

void NavigationHistoryRepository::clearHistory(std::int64_t mapId) {
    db_.requireCurrentSchema();
    db_.withWriteLock([&] {
        // Removes diverged rows as well as live ones, for this map only.
        auto st = db_.prepare("DELETE FROM navigation_history WHERE map_id = ?");
        st.bind(static_cast<long long>(mapId));
        st.stepWrite();
        // The cursor goes too, as it would otherwise name a deleted row.
        setCurrentEntryId(std::nullopt, mapId);
    });
}

// Counts visits across all maps. `active` is derived: 10 rows of which 3 are diverged give 7. A
// count that cannot be read is taken as 0.
NavigationHistoryRepository::EntryCount NavigationHistoryRepository::getEntryCount() {
    const auto countOf = [&](const char* sql) {
        auto st = db_.prepare(sql);
        if (!st.step().isRow()) return 0;
        return static_cast<int>(st.int64(0).value_or(0));
    };
    EntryCount counts;
    counts.total = countOf("SELECT COUNT(*) FROM navigation_history");
    counts.diverged = countOf("SELECT COUNT(*) FROM navigation_history WHERE diverged_at IS NOT NULL");
    counts.active = counts.total - counts.diverged;
    return counts;
}

// Points visits at new site node and page ids after rows have been replaced, in all maps and
// including diverged visits. Pairs are applied one by one in no fixed order, so the outcome is
// settled only if no new id is also an old id in the same mapping.
void NavigationHistoryRepository::batchRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                             const std::unordered_map<Uuid, Uuid>& pageMapping) {
    if (siteNodeMapping.empty() && pageMapping.empty()) return;
    db_.withWriteLock([&] {
        db_.transactionCheckingReferencesAtCommit([&] {
            // Each old id becomes its new one where the new row exists; a failed pair is skipped.
            const auto remap = [this](const char* sql, const std::unordered_map<Uuid, Uuid>& mapping) {
                auto update = db_.prepare(sql);
                for (const auto& [oldId, newId] : mapping) {
                    // One prepared statement serves every pair, and SQLite requires a reset before
                    // new values can be bound.
                    update.reset();
                    // The new id is bound twice, once as the value to set and once for the check
                    // that its row exists.
                    update.bind(newId).bind(oldId).bind(newId);
                    (void)update.step();
                }
            };
            remap("UPDATE navigation_history SET site_node_id = ? WHERE site_node_id = ? "
                  "AND EXISTS (SELECT 1 FROM site_nodes WHERE id = ?)",
                  siteNodeMapping);
            remap("UPDATE navigation_history SET page_id = ? WHERE page_id = ? "
                  "AND EXISTS (SELECT 1 FROM pages WHERE id = ?)",
                  pageMapping);
        });
        // These are the sizes of the mappings handed in, not the number of rows changed.
        platform::logLine(formatLine("📦 NavigationHistoryRepository: Batch remapped %d siteNodes, %d pages",
                                     static_cast<int>(siteNodeMapping.size()), static_cast<int>(pageMapping.size())));
    });
}

// Inserts one old entry without touching the cursor or marking anything diverged; its caller
// handles the transaction and the cursor. An entry whose site node has no row is skipped with an
// empty result, where `insertVisit` would throw, so one stale entry does not stop the migration.
std::optional<std::int64_t> NavigationHistoryRepository::insertLegacy(const OldNavigationHistoryEntry& entry) {
    if (!stored("site_nodes", entry.siteNodeId)) return std::nullopt;
    const std::optional<Uuid> page = stored("pages", entry.pageId) ? std::optional<Uuid>(entry.pageId) : std::nullopt;
    const std::optional<Uuid> branch =
        entry.branchId && stored("branches", *entry.branchId) ? entry.branchId : std::nullopt;
    auto st = db_.prepare(
        "INSERT INTO navigation_history (url, page_id, site_node_id, branch_id, title, visited_at, map_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
    // Keeps the entry's own time, unlike `insertVisit`, and files every old entry under map 1.
    st.bind(entry.url.absoluteString())
        .bind(page)
        .bind(entry.siteNodeId)
        .bind(branch)
        .bind(entry.title)
        .bind(entry.timestamp)
        .bind(1);
    const auto result = st.step();
    if (result.isError()) throw DatabaseError::executeFailed(result.message);
    if (!result.isRow() || !st.int64(0)) throw DatabaseError::executeFailed("No row id returned");
    const std::int64_t id = *st.int64(0);
    const auto finished = st.step();
    if (finished.isError()) throw DatabaseError::executeFailed(finished.message);
    return id;
}

// Carries the old back and forward lists into the table, then places the cursor for map 1. Runs
// only while the table has no rows for any map, so calling it again does not add the entries
// twice.
void NavigationHistoryRepository::migrateFromUserDefaults(const std::vector<OldNavigationHistoryEntry>& backStack,
                                                          const std::vector<OldNavigationHistoryEntry>& forwardStack,
                                                          const std::optional<OldNavigationHistoryEntry>& current) {
    if (getEntryCount().total != 0) {
        platform::logLine("📦 NavigationHistoryRepository: Already has entries, skipping migration");
        return;
    }
    platform::logLine(formatLine("📦 NavigationHistoryRepository: Migrating %d back + %d forward entries from UserDefaults",
                                 static_cast<int>(backStack.size()), static_cast<int>(forwardStack.size())));
    db_.withWriteLock([&] {
        db_.transactionCheckingReferencesAtCommit([&] {
            std::optional<std::int64_t> lastId;
            const auto insert = [&](const OldNavigationHistoryEntry& entry) {
                const auto id = insertLegacy(entry);
                if (id) lastId = id;
                return id;
            };
            // Ids set the order of the trail, so insertion order matters. The back list is walked
            // from its end: `[b1, b2]` with current `c` is stored as b2, b1, c, which makes b1 the
            // first step back. Forward entries come after `c` and so get higher ids.
            for (auto it = backStack.rbegin(); it != backStack.rend(); ++it) insert(*it);
            // Stays empty when there is no current entry or its site node is not stored. The
            // cursor then falls to the last row inserted, leaving nothing ahead of it; if no row
            // was inserted, the cursor is not touched.
            std::optional<std::int64_t> currentId;
            if (current) currentId = insert(*current);
            for (auto it = forwardStack.rbegin(); it != forwardStack.rend(); ++it) insert(*it);
            // The table was empty, so the last inserted row has the largest id.
            if (currentId)
                setCurrentEntryId(currentId, 1);
            else if (lastId)
                setCurrentEntryId(lastId, 1);
        });
    });
    platform::logLine("📦 NavigationHistoryRepository: Migration complete");
}

}  // namespace ombrel::db
