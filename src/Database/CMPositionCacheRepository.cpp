/*
 * Caches computed map layouts, one row per structure hash and layout type, with the positions
 * packed as JSON blobs. Saving encodes three position maps and merges them into an existing row;
 * both lookups share one row decoder. That decoder tells two kinds of bad row apart: a missing
 * required value gives no entry, while a malformed blob throws. The single lookup passes the throw
 * on, and the range lookup skips the row.
 */
#include "Database/CMPositionCacheRepository.h"

#include "Database/DatabaseError.h"
#include "Database/DatabaseManager.h"
#include "Database/Statement.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrel::db {

namespace {

constexpr const char* kInvalidBlob = "Invalid positions blob format";

// Decodes the current row by column position (SELECT * order of the table). A
// required column that is NULL or unreadable gives no entry; a malformed blob throws.
std::optional<CMPositionCacheEntry> entryFromStatement(const Statement& st) {
    // Required columns are all read before a blob is parsed, so a row lacking one gives no entry
    // even if its blobs are malformed. The indexes follow the table's own column order, so a
    // column added anywhere but at the end would shift them.
    CMPositionCacheEntry entry;
    const auto id = st.int64(0);
    if (!id) return std::nullopt;
    const auto hash = st.int64(1);
    if (!hash) return std::nullopt;
    const auto first = st.date(2);
    if (!first) return std::nullopt;
    const auto last = st.date(3);
    if (!last) return std::nullopt;
    const auto subtopicBlob = st.data(4);
    if (!subtopicBlob) return std::nullopt;
    const auto pageBlob = st.data(5);
    if (!pageBlob) return std::nullopt;
    const auto width = st.real(6);
    if (!width) return std::nullopt;
    const auto height = st.real(7);
    if (!height) return std::nullopt;
    const auto computed = st.date(8);
    if (!computed) return std::nullopt;
    const auto typeText = st.string(9);

    entry.id = *id;
    entry.structureHash = *hash;
    entry.firstTouched = *first;
    entry.lastTouched = *last;
    entry.canvasSize = {*width, *height};
    entry.computedAt = *computed;
    // A missing or unknown layout name is read as compact.
    entry.mapType = typeText ? mindmapLayoutTypeFromRaw(*typeText).value_or(MindmapLayoutType::compact)
                             : MindmapLayoutType::compact;
    // The topic-box blob is the one position column that may be NULL; the entry then keeps its
    // default positions.
    if (const auto topicBlob = st.data(10)) entry.topicBoxPositions = CMPositionCacheRepository::deserializePositions(*topicBlob);
    entry.subtopicPositions = CMPositionCacheRepository::deserializePositions(*subtopicBlob);
    entry.pagePositions = CMPositionCacheRepository::deserializePositions(*pageBlob);
    return entry;
}

}  // namespace

std::vector<std::uint8_t> CMPositionCacheRepository::serializePositions(const PositionMap& positions) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, point] : positions) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;  // no JSON number form
        // A point at x 12.5 and y 40 becomes [12.5,40.0] under its id. The JSON object keeps its
        // members sorted by name, so the text doesn't depend on the order in which the map is
        // walked.
        object[id.toString()] = nlohmann::json::array({point.x, point.y});
    }
    const std::string text = object.dump();
    return {text.begin(), text.end()};
}

PositionMap CMPositionCacheRepository::deserializePositions(const std::vector<std::uint8_t>& blob) {
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(blob.begin(), blob.end());
    } catch (const nlohmann::json::exception& e) {
        // Turned into a DatabaseError so that callers have one type to catch; findByDateRange
        // relies on this to skip the row.
        throw DatabaseError::executeFailed(e.what());
    }
    if (!parsed.is_object()) throw DatabaseError::executeFailed(kInvalidBlob);
    // The whole blob is checked before a position is taken from it. A member holding text, such as
    // "a":["1"], makes the blob malformed even though its name is no UUID and would be dropped
    // below.
    for (const auto& [name, value] : parsed.items()) {
        if (!value.is_array()) throw DatabaseError::executeFailed(kInvalidBlob);
        for (const auto& element : value)
            if (!element.is_number()) throw DatabaseError::executeFailed(kInvalidBlob);
    }
    PositionMap positions;
    positions.reserve(parsed.size());
    for (const auto& [name, value] : parsed.items()) {
        const auto id = Uuid::parse(name);
        // An empty array passes the check above and is dropped here, as is one with three numbers.
        if (!id || value.size() != 2) continue;
        positions[*id] = Point{value[0].get<double>(), value[1].get<double>()};
    }
    return positions;
}

std::optional<CMPositionCacheEntry> CMPositionCacheRepository::findByHash(std::int64_t hash,
                                                                          MindmapLayoutType mapType) {
    auto st = db_.prepare("SELECT * FROM cm_position_cache WHERE structure_hash = ? AND map_type = ?");
    st.bind(static_cast<long long>(hash)).bind(rawValue(mapType));
    if (!st.step().isRow()) return std::nullopt;
    // An empty result can mean either no such row or a row lacking a required value.
    return entryFromStatement(st);
}

std::vector<CMPositionCacheEntry> CMPositionCacheRepository::findByDateRange(const Date& from, const Date& to,
                                                                             MindmapLayoutType mapType) {
    auto st = db_.prepare(
        "SELECT * FROM cm_position_cache WHERE first_touched <= ? AND last_touched >= ? AND map_type = ? "
        "ORDER BY first_touched ASC");
    // The range's end is bound first, since a row overlaps when it starts by `to` and ends no
    // earlier than `from`. For the range 10 to 20, a row spanning 5 to 12 matches, and one
    // spanning 21 to 30 fails the first test.
    st.bind(to).bind(from).bind(rawValue(mapType));
    std::vector<CMPositionCacheEntry> entries;
    while (st.step().isRow()) {
        // Covers only the decoding of one row; an error from stepping the statement still reaches
        // the caller.
        try {
            if (auto entry = entryFromStatement(st)) entries.push_back(std::move(*entry));
        } catch (const DatabaseError&) {
            // A malformed blob: the row is skipped.
        }
    }
    return entries;
}

int CMPositionCacheRepository::count() {
    auto st = db_.prepare("SELECT COUNT(*) FROM cm_position_cache");
    if (!st.step().isRow()) return 0;
    return static_cast<int>(st.int64(0).value_or(0));
}

void CMPositionCacheRepository::pruneComputedBefore(const Date& cutoff) {
    // Strictly earlier: a row computed exactly at the cutoff stays. The comparison is made on the
    // stored date text.
    auto st = db_.prepare("DELETE FROM cm_position_cache WHERE computed_at < ?");
    st.bind(cutoff);
    st.step();
}

void CMPositionCacheRepository::upsert(std::int64_t hash, MindmapLayoutType mapType,
                                       const PositionMap& subtopicPositions, const PositionMap& pagePositions,
                                       const PositionMap& topicBoxPositions, const Date& firstTouched,
                                       const Date& lastTouched, const Size& canvasSize) {
    // The blobs are built before the write lock is taken, so other writers don't wait for the JSON
    // work.
    const auto subtopicBlob = serializePositions(subtopicPositions);
    const auto pageBlob = serializePositions(pagePositions);
    const auto topicBlob = serializePositions(topicBoxPositions);
    // Dates are stored in one fixed-width UTC text form, so MIN and MAX on the text
    // pick the earlier and the later date.
    db_.withWriteLock([&] {
        // In the conflict branch a bare column name means the stored value and `excluded` the
        // offered one. A stored span of days 3 to 7 saved again with 5 to 9 becomes 3 to 9, and
        // saving 4 to 6 leaves it as it was.
        auto st = db_.prepare(
            "INSERT INTO cm_position_cache (structure_hash, map_type, first_touched, last_touched, "
            "subtopic_positions, page_positions, topic_box_positions, canvas_width, canvas_height, computed_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(structure_hash, map_type) DO UPDATE SET "
            "first_touched = MIN(first_touched, excluded.first_touched), "
            "last_touched = MAX(last_touched, excluded.last_touched), "
            "topic_box_positions = excluded.topic_box_positions, "
            "computed_at = excluded.computed_at");
        st.bind(static_cast<long long>(hash))
            .bind(rawValue(mapType))
            .bind(firstTouched)
            .bind(lastTouched)
            .bind(subtopicBlob)
            .bind(pageBlob)
            .bind(topicBlob)
            .bind(canvasSize.width)
            .bind(canvasSize.height)
            .bind(Date::now());
        st.stepWrite();
    });
}

}  // namespace ombrel::db
