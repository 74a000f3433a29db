#pragma once

#include "Database/DatabaseManager.h"
#include "Models/Map.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrel::db {

/// Rows of `maps`. A map's website-data-store id is stored once and never replaced:
/// reading gives exactly what is stored (absent when nothing is), and the start-up
/// back-fill gives each map without one a fresh id.
class MapRepository {
public:
    explicit MapRepository(DatabaseManager& db) : db_(db) {}

    /// Inserts the map (its own id is ignored) and answers the id the database chose.
    std::int64_t insert(const Map& map);
    /// Inserts the map under its own id (one given out above `highestMapId`).
    void insertWithId(const Map& map);
    /// The highest map id ever given out (0 for none): ids are never reused.
    std::int64_t highestMapId();
    /// Rewrites name, palette, last access and active flag; the creation time never
    /// changes, and a stored data-store id is kept (only a missing one is filled in).
    void update(const Map& map);
    /// Removes the map with its agent conversations and messages in one transaction
    /// (topics, history and cached positions go with it through the schema's cascades).
    /// The default map cannot be deleted.
    void remove(std::int64_t id);
    std::optional<Map> findById(std::int64_t id);
    /// Active, not deleted maps in ascending id order.
    std::vector<Map> findAll();
    /// Live topics of the map.
    std::int64_t getBranchCount(std::int64_t mapId);
    /// Live pages of live site nodes of live topics of the map.
    std::int64_t getPageCount(std::int64_t mapId);
    /// The data-store id of every row, closed and inactive maps included (a row without
    /// a readable id is left out). Throws when the table cannot be read.
    std::vector<Uuid> allDataStoreIds();
    /// Stores a fresh data-store id for every map that has none (or an unreadable one).
    void backfillDataStoreIds();

private:
    static Map mapFromRow(const Statement& statement);
    DatabaseManager& db_;
};

}  // namespace ombrel::db
