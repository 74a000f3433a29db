#include "Database/CMPositionCacheRepository.h"

#include "Database/TestGraphDatabase.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;

namespace {
struct CMPositionCachePrune : ::testing::Test, test::TestGraphDatabase {
    CMPositionCacheRepository repo{db};
    void TearDown() override { Date::setNowProviderForTesting({}); }
    void storeComputedAt(std::int64_t hash, const char* when) {
        const Date at = *Date::parseIso8601(when);
        Date::setNowProviderForTesting([at] { return at; });
        repo.upsert(hash, MindmapLayoutType::compact, {}, {}, {}, at, at, {800, 600});
    }
};
}  // namespace

// Rows filed under a structure no longer drawn are never hit again: they are removed
// once they have not been computed again for a while, so the table cannot grow forever.
TEST_F(CMPositionCachePrune, RowsNotComputedSinceTheCutoffAreRemoved) {
    storeComputedAt(1, "2025-01-01T00:00:00Z");
    storeComputedAt(2, "2025-06-01T00:00:00Z");
    storeComputedAt(1, "2025-01-02T00:00:00Z");  // stored again: still old
    storeComputedAt(3, "2025-03-01T00:00:00Z");
    storeComputedAt(3, "2025-07-01T00:00:00Z");  // computed again recently: kept
    repo.pruneComputedBefore(*Date::parseIso8601("2025-05-01T00:00:00Z"));
    EXPECT_EQ(repo.count(), 2);
    EXPECT_FALSE(repo.findByHash(1, MindmapLayoutType::compact));
    EXPECT_TRUE(repo.findByHash(2, MindmapLayoutType::compact));
    EXPECT_TRUE(repo.findByHash(3, MindmapLayoutType::compact));
}
