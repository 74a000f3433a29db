/*
 * Moves `Map` values to and from the `maps` table and counts what a map holds. The SELECTs that
 * build a `Map` share one column list, which `mapFromRow` reads by position, and both inserts
 * share one binder, so a new column has to be added to these in step. Failed writes in `insert`
 * are thrown as `DatabaseError`, while the back-fill logs a failed row and goes on.
 */
#include "Database/MapRepository.h"

#include "Database/HighestRowId.h"

#include "Platform/Log.h"

namespace ombrel::db {

namespace {

// The order here is the contract with `mapFromRow`, which reads columns 0 to 6 by index. Callers
// append their own WHERE clause.
constexpr const char* kSelectColumns =
    "SELECT id, name, color_palette, created_at, last_accessed_at, is_active, data_store_id FROM maps";

// `sql` must take the map's id as its only parameter and give the count in its first column.
std::int64_t countWith(DatabaseManager& db, const char* sql, std::int64_t mapId) {
    auto s = db.prepare(sql);
    s.bind(static_cast<long long>(mapId));
    if (!s.step().isRow()) return 0;
    return s.int64(0).value_or(0);
}

/// Binds the columns both inserts write, from name to data_store_id.
void bindMapValues(Statement& s, const Map& map) {
    // Each `bind` fills the next placeholder, so this order has to match the column lists of both
    // INSERT statements.
    s.bind(map.name)
        .bind(rawValue(map.colorPalette))
        .bind(map.createdAt)
        .bind(map.lastAccessedAt)
        .bind(map.isActive)
        .bind(map.dataStoreId);
}

}  // namespace

std::int64_t MapRepository::insert(const Map& map) {
    auto s = db_.prepare(
        "INSERT INTO maps (name, color_palette, created_at, last_accessed_at, is_active, data_store_id) "
        "VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
    bindMapValues(s, map);
    // The id comes from the insert itself, never from the connection's last-insert
    // state, which another thread's insert may have changed.
    return db_.withWriteLock([&] {
        const auto result = s.step();
        if (result.isError()) throw DatabaseError::executeFailed(result.message);
        const auto id = result.isRow() ? s.int64(0) : std::nullopt;
        if (!id) throw DatabaseError::executeFailed("The new map's id was not returned");
        // The first step only delivered the RETURNING row. Outside a transaction SQLite commits
        // when the statement runs to its end, so a failure to commit shows up here, before the id
        // is handed out.
        const auto finish = s.step();
        if (finish.isError()) throw DatabaseError::executeFailed(finish.message);
        return *id;
    });
}

void MapRepository::insertWithId(const Map& map) {
    auto s = db_.prepare(
        "INSERT INTO maps (id, name, color_palette, created_at, last_accessed_at, is_active, data_store_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    // The id is bound first because it is the first placeholder; the shared values then continue
    // from the second.
    bindMapValues(s.bind(static_cast<long long>(map.id)), map);
    s.stepWrite();
}

std::int64_t MapRepository::highestMapId() { return highestRowIdEverGiven(db_, "maps"); }

void MapRepository::update(const Map& map) {
    // The COALESCE looks at the stored value first: a row holding id A keeps A whatever the map
    // carries, and only a NULL takes the map's id. The creation time is left out of the statement
    // altogether.
    auto s = db_.prepare(
        "UPDATE maps SET name = ?, color_palette = ?, last_accessed_at = ?, is_active = ?, "
        "data_store_id = COALESCE(data_store_id, ?) WHERE id = ?");
    s.bind(map.name)
        .bind(rawValue(map.colorPalette))
        .bind(map.lastAccessedAt)
        .bind(map.isActive)
        .bind(map.dataStoreId)
        .bind(static_cast<long long>(map.id));
    s.stepWrite();
}

void MapRepository::remove(std::int64_t id) {
    // Both checks come before the transaction opens, so a refused removal has changed nothing.
    if (id == Map::kDefaultMapId) throw DatabaseError::executeFailed("Cannot delete the default map");
    db_.checkGraphWritable();
    db_.transaction([&] {
        // The order matters: messages are found through their conversations, so they must go while
        // those rows still exist. The map's own row goes last.
        for (const char* sql : {"DELETE FROM agent_messages WHERE conversation_id IN (\n"
                                "    SELECT id FROM agent_conversations WHERE map_id = ?)",
                                "DELETE FROM agent_conversations WHERE map_id = ?", "DELETE FROM maps WHERE id = ?"}) {
            auto s = db_.prepare(sql);
            s.bind(static_cast<long long>(id));
            s.stepWrite();
        }
    });
}

// Unlike `findAll`, this does not filter on `is_active` or `deleted_at`, so it also finds inactive
// and deleted maps.
std::optional<Map> MapRepository::findById(std::int64_t id) {
    auto s = db_.prepare(std::string(kSelectColumns) + " WHERE id = ?");
    s.bind(static_cast<long long>(id));
    if (!s.step().isRow()) return std::nullopt;
    return mapFromRow(s);
}

std::vector<Map> MapRepository::findAll() {
    auto s = db_.prepare(std::string(kSelectColumns) + " WHERE is_active = 1 AND deleted_at IS NULL ORDER BY id ASC");
    std::vector<Map> maps;
    while (s.step().isRow()) maps.push_back(mapFromRow(s));
    return maps;
}

std::vector<Uuid> MapRepository::allDataStoreIds() {
    auto s = db_.prepare("SELECT data_store_id FROM maps");
    std::vector<Uuid> ids;
    // The last step result outlives the loop so that the end of the rows can be told from a read
    // error, which is thrown rather than passed off as a shorter list.
    auto step = s.step();
    for (; step.isRow(); step = s.step())
        if (const auto id = s.uuid(0)) ids.push_back(*id);
    if (step.isError()) throw DatabaseError::executeFailed(step.message);
    return ids;
}

std::int64_t MapRepository::getBranchCount(std::int64_t mapId) {
    return countWith(db_, "SELECT COUNT(*) FROM branches WHERE map_id = ? AND deleted_at IS NULL", mapId);
}

std::int64_t MapRepository::getPageCount(std::int64_t mapId) {
    // A page is tied to its map only through its site node and that node's topic, so a deletion
    // mark on any of the three takes it out of the count.
    return countWith(db_,
                     "SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id "
                     "JOIN branches b ON s.branch_id = b.id WHERE b.map_id = ? AND p.deleted_at IS NULL "
                     "AND s.deleted_at IS NULL AND b.deleted_at IS NULL",
                     mapId);
}

// Works in two passes: it first collects the rows lacking a readable id, then updates them one by
// one. The inner scope ends the SELECT before the first UPDATE, so the table is not changed under
// an open read.
void MapRepository::backfillDataStoreIds() {
    struct Missing {
        std::int64_t id;
        std::optional<std::string> stored;
    };
    std::vector<Missing> missing;
    {
        auto s = db_.prepare("SELECT id, data_store_id FROM maps");
        while (s.step().isRow()) {
            const auto id = s.int64(0);
            // `uuid(1)` is empty both for NULL and for text that does not parse, so either kind of
            // row is collected.
            if (!id || s.uuid(1)) continue;
            missing.push_back({*id, s.string(1)});
        }
    }
    for (const auto& map : missing) {
        // Only a row still without a readable id is written, so an id is stored once.
        auto s = db_.prepare("UPDATE maps SET data_store_id = ? WHERE id = ? AND data_store_id IS ?");
        // The third value is the text seen in the first pass. `IS` also matches NULL to NULL,
        // which `=` would not, so a row whose id has changed in between is left alone.
        s.bind(Uuid::random()).bind(static_cast<long long>(map.id)).bind(map.stored);
        const auto result = s.step();
        if (result.isError()) {
            platform::logLine("❌ MapRepository: Failed to backfill data_store_id for map " + std::to_string(map.id) +
                              ": " + result.message);
            // One row's failure does not stop the others; it still lacks an id and is picked up by
            // the next run.
            continue;
        }
        platform::logLine("🗺️ Backfilled data_store_id for map " + std::to_string(map.id));
    }
}

// Columns that are NULL or unreadable get fallbacks, so a damaged row still loads. The data-store
// id is the exception: it stays absent, since an invented one would pass for the stored id.
Map MapRepository::mapFromRow(const Statement& s) {
    Map map;
    map.id = s.int64(0).value_or(0);
    map.name = s.string(1).value_or("Unnamed");
    map.colorPalette = colorPaletteFromRawOrDefault(s.string(2).value_or("default"));
    map.createdAt = s.date(3).value_or(Date::now());
    map.lastAccessedAt = s.date(4).value_or(Date::now());
    map.isActive = s.boolean(5).value_or(true);
    map.dataStoreId = s.uuid(6);
    return map;
}

}  // namespace ombrel::db
