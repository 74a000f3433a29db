#pragma once

#include "Models/CMPositionCacheEntry.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ombrel::db {

using ombrel::CMPositionCacheEntry;

class DatabaseManager;

/// Reads and writes `cm_position_cache`. Stateless; any thread.
///
/// Positions blob: UTF-8 JSON, one compact object whose members are upper-case UUID
/// texts, each holding [x, y]. Non-finite coordinates have no JSON form and are left
/// out of the blob.
class CMPositionCacheRepository {
public:
    explicit CMPositionCacheRepository(DatabaseManager& db) : db_(db) {}

    /// The row of (hash, layout), if any. Throws on a statement that cannot be prepared
    /// and on a malformed positions blob.
    std::optional<CMPositionCacheEntry> findByHash(std::int64_t hash, MindmapLayoutType mapType);

    /// Rows of the layout whose [first_touched, last_touched] overlaps [from, to] (ends
    /// included), ordered by first_touched. Unreadable rows are skipped.
    std::vector<CMPositionCacheEntry> findByDateRange(const Date& from, const Date& to, MindmapLayoutType mapType);

    /// Rows over all layouts.
    int count();

    /// Removes the rows last computed before `cutoff` (over all layouts).
    void pruneComputedBefore(const Date& cutoff);

    /// Inserts the row of (hash, layout) or updates the existing one. On update the
    /// stored span only ever widens (the earlier first_touched, the later last_touched
    /// of the two) and the topic-box positions and computed_at are replaced; the
    /// subtopic and site-node positions and the canvas size keep their first values.
    /// Runs under the database's write lock.
    void upsert(std::int64_t hash, MindmapLayoutType mapType, const PositionMap& subtopicPositions,
                const PositionMap& pagePositions, const PositionMap& topicBoxPositions, const Date& firstTouched,
                const Date& lastTouched, const Size& canvasSize);

    /// The blob codec. `deserializePositions` throws `DatabaseError` (executeFailed) for
    /// text that is not JSON or not an object of number arrays; members whose name is
    /// not a UUID or whose array does not hold exactly two numbers are dropped.
    static std::vector<std::uint8_t> serializePositions(const PositionMap& positions);
    static PositionMap deserializePositions(const std::vector<std::uint8_t>& blob);

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
