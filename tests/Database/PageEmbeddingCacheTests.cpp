/*
 * Tests a cache of page vectors that answers nearest-match queries. It loads its rows through
 * callbacks and keeps them while the caller's change counter stays the same; a rewritten vector is
 * patched into its row.
 */
#include "Database/PageEmbeddingCache.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Stands in for the database: the rows and vectors that the cache's two callbacks hand out, for at
// most ten hits a query.
struct CachePages {
    std::vector<PageEmbeddingCache::AttributeRow> rows;
    std::unordered_map<Uuid, std::vector<float>> vectors;
    void add(const Uuid& id, std::vector<float> vector) {
        rows.push_back({id, 1, false});
        vectors[id] = std::move(vector);
    }
    std::vector<PageEmbeddingCache::Hit> query(PageEmbeddingCache& cache, std::vector<float> q, std::int64_t changes) {
        return cache.topMatches(
            q, 10, false, std::nullopt, changes, [this] { return rows; },
            [this](const std::vector<Uuid>& ids) {
                std::unordered_map<Uuid, std::vector<float>> out;
                for (const auto& id : ids) out[id] = vectors.at(id);
                return out;
            });
    }
};

}  // namespace

TEST(PageEmbeddingCache, RewrittenVectorPatchesItsRowInPlaceAndOthersAreIgnored) {
    PageEmbeddingCache cache;
    CachePages pages;
    const Uuid first = Uuid::random(), second = Uuid::random(), unknown = Uuid::random();
    pages.add(first, {1, 0, 0});
    pages.add(second, {0, 1, 0});
    ASSERT_EQ(pages.query(cache, {1, 0, 0}, 1).front().pageId, first);

    // Length 2, so it is stored as {0, 0, 1}.
    cache.noteEmbeddingUpserted(first, std::vector<float>{0, 0, 2});    // patched, normalised
    cache.noteEmbeddingUpserted(second, std::vector<float>{1, 1});      // other length: ignored
    cache.noteEmbeddingUpserted(unknown, std::vector<float>{1, 0, 0});  // not cached: ignored
    {
        // The calls ending in Locked are made with the cache's lock held.
        std::lock_guard lock(cache.lock());
        ASSERT_EQ(cache.rowCountLocked(), 2u);
        EXPECT_EQ(std::vector<float>(cache.rowLocked(0).begin(), cache.rowLocked(0).end()), (std::vector<float>{0, 0, 1}));
        EXPECT_EQ(std::vector<float>(cache.rowLocked(1).begin(), cache.rowLocked(1).end()), (std::vector<float>{0, 1, 0}));
    }
    // Same counter: no reload, the patched row answers.
    const auto hits = pages.query(cache, {0, 0, 1}, 1);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].pageId, first);
    // The pages still hold {1, 0, 0} for this id, which would score 0 after a reload; a score of 1
    // shows the patched row answered.
    EXPECT_FLOAT_EQ(hits[0].score, 1.0f);
}

TEST(PageEmbeddingCache, EqualScoresKeepRowOrderAcrossScoringSlices) {
    PageEmbeddingCache cache;
    CachePages pages;
    std::vector<Uuid> ids;
    for (int i = 0; i < 9000; ++i) {  // more rows than one scoring slice
        ids.push_back(Uuid::random());
        pages.add(ids.back(), {0.5f, 0.5f, 0.5f, 0.5f});
    }
    // The query scales to 0.5 in each place, so every row scores 4 × 0.25 = 1 and only row order
    // can decide which ten are returned.
    const auto hits = pages.query(cache, {1, 1, 1, 1}, 1);
    ASSERT_EQ(hits.size(), 10u);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].pageId, ids[i]);
        EXPECT_FLOAT_EQ(hits[i].score, 1.0f);
    }
}
