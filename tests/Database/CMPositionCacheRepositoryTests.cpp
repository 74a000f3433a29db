/*
 * Exercises a cache of mindmap positions at two levels: static functions that turn a position map
 * into a JSON blob and back, then the table behind the repository. The table tests build their own
 * fixture, write rows through store or raw SQL, and read them back by hash or by date range. A row
 * is found by structure hash and layout together, and storing the same pair again merges into the
 * existing row. The closing test shuts the connection and expects exceptions rather than empty
 * results.
 */
#include "Database/CMPositionCacheRepository.h"

#include "Database/TestGraphDatabase.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::TestGraphDatabase;

namespace {

using Blob = std::vector<std::uint8_t>;

Blob bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string text(const Blob& blob) { return {blob.begin(), blob.end()}; }

// Noon UTC keeps equal days exactly equal: date(3, 5) gives 2025-03-05T12:00:00Z. The parse result
// is dereferenced unchecked, so the arguments must form a real date.
Date date(int month, int dayOfMonth) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "2025-%02d-%02dT12:00:00Z", month, dayOfMonth);
    return *Date::parseIso8601(buffer);
}
Date day(int dayOfMarch) { return date(3, dayOfMarch); }
Date february(int dayOfFebruary) { return date(2, dayOfFebruary); }

struct CacheFixture : TestGraphDatabase {
    CMPositionCacheRepository repo{db};
    Uuid a = Uuid::random();
    Uuid b = Uuid::random();

    // The argument order differs from upsert: dates come first here so that the three maps and the
    // size can be left at their defaults.
    void store(std::int64_t hash, MindmapLayoutType type, Date first, Date last, PositionMap subtopics = {},
               PositionMap pages = {}, PositionMap topics = {}, Size size = {800, 600}) {
        repo.upsert(hash, type, subtopics, pages, topics, first, last, size);
    }
};

}  // namespace

// MARK: - Blob format

TEST(CMPositionCacheRepository, BlobIsCompactJsonWithUpperCaseIdsAndRoundTrips) {
    const Uuid id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    // The id was parsed from lower case but must be written in upper case, and 12 must come out as
    // 12.0, so the text is fixed byte for byte.
    EXPECT_EQ(text(CMPositionCacheRepository::serializePositions({{id, {12, -3.5}}})),
              "{\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\":[12.0,-3.5]}");
    EXPECT_EQ(text(CMPositionCacheRepository::serializePositions({})), "{}");

    PositionMap many;
    // Fractions without an exact binary form and values near the limits of double come back equal
    // only if enough digits are written.
    const double awkward[] = {0.1, -1e-300, 1.7976931348623157e308, 1.0 / 3.0, -0.0, 123456789.123456789};
    for (double v : awkward) many[Uuid::random()] = {v, -v};
    const auto back = CMPositionCacheRepository::deserializePositions(CMPositionCacheRepository::serializePositions(many));
    EXPECT_EQ(back, many);
}

TEST(CMPositionCacheRepository, NonFiniteCoordinatesAreLeftOutOfTheBlob) {
    const Uuid keep = Uuid::random();
    // JSON has no NaN or infinity, and nlohmann writes them as null, which the reader rejects for
    // the whole blob. One bad coordinate therefore drops its own entry, so the valid one stays
    // readable.
    const PositionMap positions = {{keep, {1, 2}},
                                   {Uuid::random(), {std::numeric_limits<double>::quiet_NaN(), 0}},
                                   {Uuid::random(), {0, std::numeric_limits<double>::infinity()}}};
    const auto back =
        CMPositionCacheRepository::deserializePositions(CMPositionCacheRepository::serializePositions(positions));
    EXPECT_EQ(back, (PositionMap{{keep, {1, 2}}}));
}

TEST(CMPositionCacheRepository, BlobReaderDropsBadMembersAndRejectsBadShapes) {
    const std::string id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    struct Case {
        std::string blob;
        std::size_t members;
    };
    // A member with the wrong number of coordinates or a key that is no UUID is dropped without
    // failing the blob. In the last case the id counts and "x" does not, which gives 1.
    const Case kept[] = {
        {"{}", 0},
        {"{\"" + id + "\":[1,2,3]}", 0},
        {"{\"" + id + "\":[1]}", 0},
        {"{\"not-a-uuid\":[1,2]}", 0},
        {"{\"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\":[1,2]}", 1},
        {"{\"" + id + "\":[1e3,-2.5], \"x\":[1,2]}", 1},
    };
    for (const auto& c : kept)
        EXPECT_EQ(CMPositionCacheRepository::deserializePositions(bytes(c.blob)).size(), c.members) << c.blob;

    // A wrong type fails the whole blob, unlike a wrong length: [1,2,3] is dropped quietly, but
    // [1,"2"] and [1,null] throw, as does a top level that is not an object.
    const std::string rejected[] = {"[]", "3", "{\"" + id + "\":\"1,2\"}", "{\"" + id + "\":[1,\"2\"]}",
                                    "{\"" + id + "\":[1,null]}"};
    for (const auto& blob : rejected) {
        // The message is compared as well as the type, hence the explicit catch. ADD_FAILURE does
        // not stop the loop, so the remaining blobs are still tried.
        try {
            CMPositionCacheRepository::deserializePositions(bytes(blob));
            ADD_FAILURE() << blob;
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "Failed to execute SQL: Invalid positions blob format") << blob;
        }
    }
    EXPECT_THROW(CMPositionCacheRepository::deserializePositions(bytes("{not json")), DatabaseError);
}

// MARK: - Table

TEST(CMPositionCacheRepository, OneRowPerHashAndLayout) {
    CacheFixture f;
    EXPECT_EQ(f.repo.count(), 0);
    f.store(7, MindmapLayoutType::compact, day(1), day(1), {{f.a, {1, 1}}});
    f.store(7, MindmapLayoutType::radial, day(1), day(1), {{f.a, {2, 2}}});
    // Repeats the hash and layout of the first store, so it merges: the count stays at 2 and the
    // position stays {1,1} instead of becoming {3,3}.
    f.store(7, MindmapLayoutType::compact, day(2), day(2), {{f.a, {3, 3}}});
    EXPECT_EQ(f.repo.count(), 2);

    const auto compact = f.repo.findByHash(7, MindmapLayoutType::compact);
    const auto radial = f.repo.findByHash(7, MindmapLayoutType::radial);
    ASSERT_TRUE(compact && radial);
    EXPECT_EQ(compact->subtopicPositions.at(f.a), (Point{1, 1}));
    EXPECT_EQ(radial->subtopicPositions.at(f.a), (Point{2, 2}));
    EXPECT_EQ(radial->mapType, MindmapLayoutType::radial);
    EXPECT_FALSE(f.repo.findByHash(7, MindmapLayoutType::constellations));
    EXPECT_FALSE(f.repo.findByHash(8, MindmapLayoutType::compact));

    f.store(-42, MindmapLayoutType::compact, day(1), day(1));
    EXPECT_EQ(f.repo.findByHash(-42, MindmapLayoutType::compact)->structureHash, -42);
}

TEST(CMPositionCacheRepository, UpsertWidensTheSpanAndKeepsTheFirstPositions) {
    CacheFixture f;
    f.store(1, MindmapLayoutType::compact, day(5), day(10), {{f.a, {1, 1}}}, {{f.b, {2, 2}}}, {{f.a, {3, 3}}},
            {800, 600});
    const auto firstRow = f.repo.findByHash(1, MindmapLayoutType::compact);

    struct Step {
        Date first, last;
        Date expectedFirst, expectedLast;
    };
    // The steps build on one another, so their order matters. After the second step the span is 3
    // to 10, and storing day 20 then gives 3 to 20.
    const Step steps[] = {
        {day(7), day(8), day(5), day(10)},   // inside: nothing narrows
        {day(3), day(3), day(3), day(10)},   // earlier: widens the start only
        {day(20), day(20), day(3), day(20)}, // later: widens the end only
        {day(1), day(25), day(1), day(25)},  // both ends
    };
    for (const auto& s : steps) {
        // Positions and canvas size differ from the first store on purpose, to show which are
        // ignored. The topic boxes are replaced as a whole map: the old entry for a is gone, not
        // merged with b.
        f.store(1, MindmapLayoutType::compact, s.first, s.last, {{f.a, {9, 9}}}, {{f.b, {9, 9}}}, {{f.b, {7, 7}}},
                {10, 10});
        const auto row = f.repo.findByHash(1, MindmapLayoutType::compact);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->firstTouched, s.expectedFirst);
        EXPECT_EQ(row->lastTouched, s.expectedLast);
        EXPECT_EQ(row->id, firstRow->id);
        EXPECT_EQ(row->subtopicPositions, firstRow->subtopicPositions);
        EXPECT_EQ(row->pagePositions, firstRow->pagePositions);
        EXPECT_EQ(row->canvasSize, (Size{800, 600}));
        EXPECT_EQ(row->topicBoxPositions, (PositionMap{{f.b, {7, 7}}}));  // replaced
    }
}

TEST(CMPositionCacheRepository, DateRangeFindsOverlappingSpansOfOneLayoutInOrder) {
    CacheFixture f;
    f.store(1, MindmapLayoutType::compact, day(1), day(10));
    f.store(2, MindmapLayoutType::compact, day(12), day(14));
    // This radial span touches all the ranges below, so it would show up in each result if the
    // layout were not part of the query.
    f.store(3, MindmapLayoutType::radial, day(1), day(31));
    f.store(4, MindmapLayoutType::compact, february(20), day(1));

    struct Case {
        Date from, to;
        std::vector<std::int64_t> hashes;
    };
    // Both ends are inclusive: row 1 ends on day 10 and is found by a range starting on day 10.
    // Day 11 falls in the gap between rows 1 and 2. Row 4 is stored last but listed first, because
    // its span is the earliest.
    const Case cases[] = {
        {day(10), day(20), {1, 2}},
        {february(20), day(1), {4, 1}},
        {day(11), day(11), {}},
        {day(11), day(20), {2}},
        {february(1), day(31), {4, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> found;
        for (const auto& e : f.repo.findByDateRange(c.from, c.to, MindmapLayoutType::compact))
            found.push_back(e.structureHash);
        EXPECT_EQ(found, c.hashes) << c.from.toIso8601() << " .. " << c.to.toIso8601();
    }
}

TEST(CMPositionCacheRepository, RowsWithMissingOrOddColumnsDecodeAsTheRulesSay) {
    CacheFixture f;
    // Raw SQL is used because store takes typed values and could not produce an unknown layout
    // name or an unreadable date.
    const std::string insert =
        "INSERT INTO cm_position_cache (structure_hash, first_touched, last_touched, subtopic_positions,"
        " page_positions, canvas_width, canvas_height, computed_at, map_type, topic_box_positions) VALUES ";
    f.db.execute(insert + "(1, '2025-03-01T00:00:00Z', '2025-03-02T00:00:00Z', '{}', '{}', 1, 2, "
                          "'2025-03-02T00:00:00Z', 'compact', NULL)");
    f.db.execute(insert + "(2, '2025-03-01T00:00:00Z', '2025-03-02T00:00:00Z', '{}', '{}', 1, 2, "
                          "'2025-03-02T00:00:00Z', 'mystery', '{}')");
    f.db.execute(insert + "(3, '2025-03-01T00:00:00Z', '2025-03-02T00:00:00Z', x'', '{}', 1, 2, "
                          "'2025-03-02T00:00:00Z', 'compact', '{}')");
    f.db.execute(insert + "(4, 'yesterday', '2025-03-02T00:00:00Z', '{}', '{}', 1, 2, "
                          "'2025-03-02T00:00:00Z', 'compact', '{}')");
    f.db.execute(insert + "(5, '2025-03-01T00:00:00Z', '2025-03-02T00:00:00Z', '[1]', '{}', 1, 2, "
                          "'2025-03-02T00:00:00Z', 'compact', '{}')");

    const auto nullTopics = f.repo.findByHash(1, MindmapLayoutType::compact);
    ASSERT_TRUE(nullTopics);
    EXPECT_TRUE(nullTopics->topicBoxPositions.empty());
    EXPECT_EQ(nullTopics->canvasSize, (Size{1, 2}));
    // The lookup is by the stored layout text.
    EXPECT_FALSE(f.repo.findByHash(2, MindmapLayoutType::compact));
    EXPECT_FALSE(f.repo.findByHash(3, MindmapLayoutType::compact));  // zero-length required blob
    EXPECT_FALSE(f.repo.findByHash(4, MindmapLayoutType::compact));  // unreadable date
    // A malformed blob throws when its row is asked for directly, whereas the range query below
    // leaves the row out and still returns the others.
    EXPECT_THROW(f.repo.findByHash(5, MindmapLayoutType::compact), DatabaseError);

    std::vector<std::int64_t> found;
    // The range runs from noon on March 1 to noon on March 2, so it overlaps spans that run from
    // midnight to midnight on those days.
    for (const auto& e : f.repo.findByDateRange(day(1), day(2), MindmapLayoutType::compact))
        found.push_back(e.structureHash);
    EXPECT_EQ(found, (std::vector<std::int64_t>{1}));  // 3, 4 refused, 5 malformed: skipped
}

TEST(CMPositionCacheRepository, LayoutTypeRawValuesAndJson) {
    for (const auto type : kAllMindmapLayoutTypes) {
        EXPECT_EQ(mindmapLayoutTypeFromRaw(rawValue(type)), type);
        EXPECT_EQ(nlohmann::json(type).get<MindmapLayoutType>(), type);
    }
    EXPECT_EQ(rawValue(MindmapLayoutType::constellations), "constellations");
    // Raw names are matched with case. An unknown name gives an empty optional here, but the JSON
    // conversion throws.
    EXPECT_FALSE(mindmapLayoutTypeFromRaw("Compact"));
    EXPECT_THROW(nlohmann::json("grid").get<MindmapLayoutType>(), nlohmann::json::exception);
}

TEST(CMPositionCacheRepository, ClosedDatabaseThrowsFromEveryOperation) {
    CacheFixture f;
    f.db.close();
    EXPECT_THROW(f.repo.count(), DatabaseError);
    EXPECT_THROW(f.repo.findByHash(1, MindmapLayoutType::compact), DatabaseError);
    EXPECT_THROW(f.repo.findByDateRange(day(1), day(2), MindmapLayoutType::compact), DatabaseError);
    EXPECT_THROW(f.store(1, MindmapLayoutType::compact, day(1), day(1)), DatabaseError);
}
