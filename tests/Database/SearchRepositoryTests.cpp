/*
 * Runs word search, vector search and their combination against a real migrated database. A test
 * that needs rows builds its own fixture, writes them through the inherited helpers and then
 * checks ids, order, scores and filters of the results. Vector search goes through an embedding
 * cache that is filled by a search or a warm-up and must follow later changes to the tables; tests
 * look into it while holding its lock. The combined scores are checked against values worked out
 * from the two single searches.
 */
#include "Database/SearchRepository.h"

#include "Database/TestGraphDatabase.h"
#include "Database/PageEmbeddingCache.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TestGraphDatabase;

namespace {

// Declaration order matters: the base opens and migrates the database first, then the cache
// exists, and then the search is built from both. The branch and site rows are inserted last, by
// member initialisers that call the base helpers, so a test can add pages at once.
struct SearchFixture : TestGraphDatabase {
    PageEmbeddingCache cache;
    SearchRepository search{db, cache};
    Uuid branch = addBranch("Outdoors");
    Uuid site = addSiteNode(branch);

    // Keeps the order of the results, so comparing the returned vector also checks the ranking.
    static std::vector<std::string> titles(const std::vector<SearchResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(r.title);
        return out;
    }
};

}  // namespace

// MARK: - Full text

TEST(SearchRepository, FullTextMatchesWordPrefixesInEitherColumn) {
    SearchFixture f;
    f.addPage(f.site, "Garden tools", std::string("shed and rakes"));
    f.addPage(f.site, "Kitchen knives", std::string("for the garden party"));
    f.addPage(f.site, "Tool sheds");

    // One hit comes from a title and the other from a description, while "Tool sheds" has no word
    // beginning with "garde".
    EXPECT_EQ(SearchFixture::titles(f.search.searchFTS("garde", 10, false, std::nullopt)).size(), 2u);
    // Every term must begin a word somewhere in the page (AND), in either column.
    EXPECT_EQ(SearchFixture::titles(f.search.searchFTS("GARDE rake", 10, false, std::nullopt)),
              std::vector<std::string>{"Garden tools"});
    // "kni" is found in the title and "party" in the description, so the terms need not share a
    // column.
    EXPECT_EQ(SearchFixture::titles(f.search.searchFTS("kni party", 10, false, std::nullopt)),
              std::vector<std::string>{"Kitchen knives"});
    EXPECT_TRUE(f.search.searchFTS("arden", 10, false, std::nullopt).empty());  // not a word start
}

TEST(SearchRepository, FullTextOrdersByBm25AscendingAndCarriesTheRowFields) {
    SearchFixture f;
    const auto weak = f.addPage(f.site, "A long page about many things, once mentioning orchids in passing");
    const auto strong = f.addPage(f.site, "Orchids", std::string("orchids orchids"));

    const auto results = f.search.searchFTS("orchid", 10, false, std::nullopt);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].pageId, strong);
    EXPECT_EQ(results[1].pageId, weak);
    // A lower bm25 value is a better match, so the best hit comes first with the smallest score.
    // The semantic and hybrid scores run the other way.
    EXPECT_LT(results[0].score, results[1].score);
    EXPECT_LT(results[1].score, 0.0);  // bm25 is negative for matches

    const auto& hit = results[0];
    EXPECT_EQ(hit.siteNodeId, f.site);
    EXPECT_EQ(hit.branchId, f.branch);
    EXPECT_EQ(hit.branchName, "Outdoors");
    EXPECT_EQ(hit.branchColorHex, "#336699");
    EXPECT_EQ(hit.description, std::optional<std::string>("orchids orchids"));
    EXPECT_TRUE(hit.lastVisitedAt.has_value());
    EXPECT_FALSE(hit.isDeleted);

    EXPECT_EQ(f.search.searchFTS("orchid", 1, false, std::nullopt).size(), 1u);
    // A limit of zero means no results, not an unlimited search.
    EXPECT_TRUE(f.search.searchFTS("orchid", 0, false, std::nullopt).empty());
}

TEST(SearchRepository, QueryTextIsQuotedSoStraySyntaxFindsWhatItCan) {
    SearchFixture f;
    f.addPage(f.site, "Garden tools", std::string("shed and rakes"));
    f.addPage(f.site, "A near miss", std::string("x marks the spot"));
    f.addPage(f.site, "Column notes", std::string("title: unknown"));

    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // The row texts are chosen to fit the queries. "garden AND" succeeds because "shed and rakes"
    // has a word beginning with "and". "-x" finds "x marks the spot", since the minus sign does
    // not exclude anything. A lone "*" leaves no word to look for and so finds nothing.
    const Case cases[] = {
        {"\"mis", {"A near miss"}},
        {"NEAR(", {"A near miss"}},
        {"-x", {"A near miss"}},
        {"(tools)", {"Garden tools"}},
        {"garden AND", {"Garden tools"}},  // an operator word is searched as a word
        {"garden OR", {}},                 // ... and nothing here has a word starting "or"
        {"title:", {"Column notes"}},      // not a column filter
        {"garden \"", {"Garden tools"}},   // a term of pure syntax drops out
        {"garden* tools", {"Garden tools"}},
        {"*", {}},
        {"NOT", {"Column notes"}},  // matches "notes"
        {"^garden", {"Garden tools"}},
        {"miss)", {"A near miss"}},
    };
    for (const auto& c : cases) {
        // Declared outside the macro so that the result can be compared afterwards. If a query
        // throws, the list stays empty and the loop still goes on to the next query.
        std::vector<std::string> found;
        EXPECT_NO_THROW(found = SearchFixture::titles(f.search.searchFTS(c.query, 10, false, std::nullopt)))
            << c.query;
        // Ranking is not the point here, so sorting makes the comparison independent of the
        // scores.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << "query: " << c.query;
    }
}

// Each term is put in double quotes, which makes FTS5 read it as text, and a star after the
// closing quote asks for a prefix match. A quote inside a term is doubled, so "hi" with its quotes
// ends up between three quotes on either side. A star typed by the user stays inside the quotes,
// and blank input gives an empty expression.
TEST(SearchRepository, FullTextExpressionSplitsAtSpaceSeparatorsAndTabsOnly) {
    struct Case {
        const char* query;
        const char* expression;
    };
    const Case cases[] = {
        {"garden tools", "\"garden\"* \"tools\"*"},
        {"garden\ttools", "\"garden\"* \"tools\"*"},
        {"  garden   tools  ", "\"garden\"* \"tools\"*"},
        {"garden\xC2\xA0tools", "\"garden\"* \"tools\"*"},      // no-break space
        {"garden\xE3\x80\x80tools", "\"garden\"* \"tools\"*"},  // ideographic space
        {"garden\ntools", "\"garden\ntools\"*"},                // a line break stays inside its term
        {"say \"hi\"", "\"say\"* \"\"\"hi\"\"\"*"},
        {"tool*", "\"tool*\"*"},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchRepository::fullTextExpression(c.query), c.expression) << c.query;
}

TEST(SearchRepository, EmptyAndBlankQueriesFindNothingWithoutError) {
    SearchFixture f;
    f.addPage(f.site, "Garden tools");
    EXPECT_TRUE(f.search.searchFTS("", 10, false, std::nullopt).empty());
    // Blank text gives an empty expression, which FTS5 would reject as a query, so it has to be
    // dealt with before matching.
    EXPECT_TRUE(f.search.searchFTS(" \t ", 10, false, std::nullopt).empty());
}

TEST(SearchRepository, DeletedRecordsAndOtherMapsAreFilteredUnlessAsked) {
    SearchFixture f;
    const Date gone = Date::fromUnixSeconds(1.75e9);
    const auto secondMap = f.addMap("Second");
    const auto deletedMap = f.addMap("Old", gone);

    // One page for each way of being hidden: its own deletion, that of its site node, its topic or
    // its map, and lastly a live page that merely sits in another map.
    f.addPage(f.site, "Fern live");
    f.addPage(f.site, "Fern page deleted", {}, {}, gone);
    f.addPage(f.addSiteNode(f.branch, Date::fromUnixSeconds(1.7e9), gone), "Fern node deleted");
    f.addPage(f.addSiteNode(f.addBranch("Closed", 1, Date::fromUnixSeconds(1.7e9), gone)), "Fern topic closed");
    f.addPage(f.addSiteNode(f.addBranch("In old map", deletedMap)), "Fern map deleted");
    f.addPage(f.addSiteNode(f.addBranch("Elsewhere", secondMap)), "Fern other map");

    // Map 1 is where the fixture's branch goes by default, so this filter drops the live page of
    // the second map too.
    EXPECT_EQ(SearchFixture::titles(f.search.searchFTS("fern", 20, false, 1)), std::vector<std::string>{"Fern live"});
    EXPECT_EQ(f.search.searchFTS("fern", 20, false, std::nullopt).size(), 2u);  // live page + other map

    const auto all = f.search.searchFTS("fern", 20, true, std::nullopt);
    ASSERT_EQ(all.size(), 6u);
    // A page counts as deleted when anything above it is deleted, even if its own row carries no
    // deletion date.
    for (const auto& r : all) EXPECT_EQ(r.isDeleted, r.title != "Fern live" && r.title != "Fern other map") << r.title;
}

TEST(SearchRepository, RowsThatDoNotDecodeAreLeftOut) {
    SearchFixture f;
    f.addPage(f.site, "Moss good");
    // The text index still matches this title, but the address cannot be parsed. One bad row must
    // cost only itself and not the whole search.
    f.addPage(f.site, "Moss bad url", {}, {}, std::nullopt, "not a url");
    EXPECT_EQ(SearchFixture::titles(f.search.searchFTS("moss", 10, false, std::nullopt)),
              std::vector<std::string>{"Moss good"});
}

// MARK: - Semantic

TEST(SearchRepository, SemanticRanksByCosineSimilarityWithFilters) {
    SearchFixture f;
    const Date gone = Date::fromUnixSeconds(1.75e9);
    const auto secondMap = f.addMap("Second");
    // The vectors differ in length on purpose, because cosine similarity looks at direction alone.
    // Against the query {3, 0, 0}, {2, 0, 0} gives 6 / (3 * 2) = 1, {1, 1, 0} gives 3 / (3 *
    // 1.414) = 0.707, and {0, 5, 0} gives 0.
    const auto east = f.addPage(f.site, "East", {}, std::vector<float>{2, 0, 0});
    const auto northEast = f.addPage(f.site, "North-east", {}, std::vector<float>{1, 1, 0});
    const auto north = f.addPage(f.site, "North", {}, std::vector<float>{0, 5, 0});
    const auto deleted = f.addPage(f.site, "East deleted", {}, std::vector<float>{1, 0, 0}, gone);
    const auto other = f.addPage(f.addSiteNode(f.addBranch("Other", secondMap)), "East elsewhere", {},
                                 std::vector<float>{1, 0, 0.1f});
    f.addPage(f.site, "No vector");

    LogCapture log;
    const auto results = f.search.searchSemantic({3, 0, 0}, 10, false, 1);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].pageId, east);
    EXPECT_NEAR(results[0].score, 1.0, 1e-6);
    EXPECT_EQ(results[1].pageId, northEast);
    EXPECT_NEAR(results[1].score, std::sqrt(0.5), 1e-6);
    EXPECT_EQ(results[2].pageId, north);
    EXPECT_NEAR(results[2].score, 0.0, 1e-6);

    const auto everything = f.search.searchSemantic({3, 0, 0}, 10, true, std::nullopt);
    ASSERT_EQ(everything.size(), 5u);
    EXPECT_EQ(everything[0].pageId, east);  // equal similarity: row order
    EXPECT_EQ(everything[1].pageId, deleted);
    EXPECT_TRUE(everything[1].isDeleted);
    // The small third component lowers this similarity to about 0.995, which puts the page behind
    // the two exact matches but ahead of "North-east".
    EXPECT_EQ(everything[2].pageId, other);

    {
        // The row count may be read only with the cache's lock held. The inner scope gives the
        // lock back before the next search uses the same cache.
        std::lock_guard guard(f.cache.lock());
        EXPECT_EQ(f.cache.rowCountLocked(), 5u) << "every page with an embedding is cached, the closed one too";
    }
    EXPECT_TRUE(f.search.searchSemantic({3, 0, 0}, 0, false, 1).empty());
}

TEST(SearchRepository, SemanticCacheFollowsDatabaseChanges) {
    SearchFixture f;
    LogCapture quiet;
    const auto first = f.addPage(f.site, "First", {}, std::vector<float>{1, 0});
    // This search fills the cache, so the page added next tests whether a filled cache takes up
    // new rows.
    EXPECT_EQ(f.search.searchSemantic({1, 0}, 10, false, std::nullopt).size(), 1u);

    const auto second = f.addPage(f.site, "Second", {}, std::vector<float>{0.9f, 0.1f});
    auto results = f.search.searchSemantic({1, 0}, 10, false, std::nullopt);
    ASSERT_EQ(results.size(), 2u);
    // The vector {0.9, 0.1} has a similarity of about 0.994 to the query, just below the 1.0 of
    // the first page.
    EXPECT_EQ(results[1].pageId, second);

    // Losing the embedding drops the row; a soft delete only flags it.
    f.db.execute("UPDATE pages SET embedding = NULL WHERE id = '" + first.toString() + "'");
    // Both updates are plain SQL with no call to the cache, so the next search has to notice them
    // by itself.
    f.db.execute("UPDATE pages SET deleted_at = '2025-01-01T00:00:00Z' WHERE id = '" + second.toString() + "'");
    // Nothing is left to find: the first page has no vector any more and the second is filtered
    // out as deleted.
    EXPECT_TRUE(f.search.searchSemantic({1, 0}, 10, false, std::nullopt).empty());
    results = f.search.searchSemantic({1, 0}, 10, true, std::nullopt);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].pageId, second);
    std::lock_guard guard(f.cache.lock());
    EXPECT_EQ(f.cache.rowCountLocked(), 1u);
}

TEST(SearchRepository, SemanticQueryOfTheWrongLengthFindsNothing) {
    SearchFixture f;
    f.addPage(f.site, "Three", {}, std::vector<float>{1, 0, 0});
    f.addPage(f.site, "Two", {}, std::vector<float>{1, 0});  // another length: left out of the cache
    LogCapture log;
    // The query has the same length as the vector of "Two", yet it finds nothing: the cache took
    // its length from the first page, and "Two" is not in it.
    EXPECT_TRUE(f.search.searchSemantic({1, 0}, 5, false, std::nullopt).empty());
    {
        std::lock_guard guard(f.cache.lock());
        EXPECT_EQ(f.cache.rowCountLocked(), 1u) << "the embedding of the other length is left out";
    }

    // An all-zero query scores every row 0 and keeps row order.
    const auto zero = f.search.searchSemantic({0, 0, 0}, 5, false, std::nullopt);
    // A zero vector has no direction, and dividing by its length would give NaN. The exact
    // comparison with 0.0 below would fail on that.
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].score, 0.0);
}

TEST(SearchRepository, ManySemanticHitsComeBackInHitOrderAcrossBatches) {
    SearchFixture f;
    std::vector<Uuid> ids;
    // One transaction around all the inserts spares a separate commit for each row.
    f.db.transaction([&] {
        // The vector {1, 0.01 * i} turns further from the query {1, 0} as i grows: the similarity
        // is 1 for i = 0 and about 0.707 for i = 100. Insertion order is therefore the expected
        // ranking, and the limit of 600 cuts off the last 20 pages.
        for (int i = 0; i < 620; ++i)
            ids.push_back(f.addPage(f.site, "Page " + std::to_string(i), {},
                                    std::vector<float>{1.0f, static_cast<float>(i) * 0.01f}));
    });
    LogCapture quiet;
    const auto results = f.search.searchSemantic({1, 0}, 600, false, std::nullopt);
    ASSERT_EQ(results.size(), 600u);
    // Stops at the first wrong position, because one shifted row would otherwise report hundreds
    // of failures.
    for (std::size_t i = 0; i < results.size(); ++i) ASSERT_EQ(results[i].pageId, ids[i]) << i;
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_GE(results[i - 1].score, results[i].score);
}

TEST(SearchRepository, CancelledSemanticSearchThrowsAndLeavesTheCacheUsable) {
    SearchFixture f;
    f.addPage(f.site, "One", {}, std::vector<float>{1, 0});
    platform::CancellationSource source;
    // Cancelled before the search starts, so the outcome does not depend on timing.
    source.cancel();
    EXPECT_THROW(f.search.searchSemantic({1, 0}, 5, false, std::nullopt, source.token()), platform::CancelledError);
    {
        std::lock_guard guard(f.cache.lock());
        EXPECT_EQ(f.cache.rowCountLocked(), 0u);
    }
    LogCapture log;
    // The search reports a cancelled token by throwing, but the warm-up must return quietly with
    // the same token.
    f.search.warmEmbeddingCache(source.token());  // never throws
    {
        std::lock_guard guard(f.cache.lock());
        EXPECT_EQ(f.cache.rowCountLocked(), 0u) << "a cancelled warm-up fills nothing";
    }
    // Without a cancelled token the cache fills normally, which shows that the earlier attempts
    // left nothing half done.
    f.search.warmEmbeddingCache();
    EXPECT_EQ(f.search.searchSemantic({1, 0}, 5, false, std::nullopt).size(), 1u);
}

TEST(SearchRepository, ClosedDatabaseRaisesNotOpenExceptForEmptyText) {
    SearchFixture f;
    f.db.close();
    // Empty text is answered before the database is needed, so a closed database goes unnoticed
    // here.
    EXPECT_TRUE(f.search.searchFTS("", 5, false, std::nullopt).empty());
    EXPECT_THROW(f.search.searchFTS("x", 5, false, std::nullopt), DatabaseError);
    EXPECT_THROW(f.search.searchSemantic({1}, 5, false, std::nullopt), DatabaseError);
    // Created just before the warm-up so that it holds that call's lines alone. On a closed
    // database the warm-up must neither throw nor log.
    LogCapture log;
    f.search.warmEmbeddingCache();
    EXPECT_TRUE(log.lines().empty());
}

// MARK: - Hybrid

TEST(SearchRepository, HybridCombinesBothScores) {
    SearchFixture f;
    const Date gone = Date::fromUnixSeconds(1.75e9);
    // The four pages cover the score's cases: found by words and by vector, by words alone, by
    // vector alone, and found both ways but deleted.
    const auto both = f.addPage(f.site, "Maple syrup", {}, std::vector<float>{1, 0});
    const auto wordsOnly = f.addPage(f.site, "Maple leaves");
    const auto meaningOnly = f.addPage(f.site, "Pancakes", {}, std::vector<float>{0.6f, 0.8f});
    const auto deleted = f.addPage(f.site, "Maple wood", {}, std::vector<float>{0, 1}, gone);

    LogCapture quiet;
    // The bm25 values depend on all indexed texts, so they are taken from a word search over the
    // same rows instead of being written down. Deleted pages are included because one of them is
    // looked up below.
    const auto fts = f.search.searchFTS("maple", 10, true, std::nullopt);
    const auto bm25 = [&](const Uuid& id) {
        // The result of the lookup is dereferenced unchecked, so the id must be among the hits.
        return std::find_if(fts.begin(), fts.end(), [&](const SearchResult& r) { return r.pageId == id; })->score;
    };

    const auto results = f.search.searchHybrid("maple", {1, 0}, 10, true, std::nullopt);
    ASSERT_EQ(results.size(), 4u);
    const auto scoreOf = [&](const Uuid& id) {
        return std::find_if(results.begin(), results.end(), [&](const SearchResult& r) { return r.pageId == id; })
            ->score;
    };
    // Words give 0.5 - 0.1 * bm25, meaning gives half the cosine, and a page found both ways gains
    // 0.2. With a bm25 of -0.5, for example, this page would score 0.55 + 0.5 + 0.2 = 1.25.
    EXPECT_NEAR(scoreOf(both), 0.5 - 0.1 * bm25(both) + 0.5 * 1.0 + 0.2, 1e-6);
    EXPECT_NEAR(scoreOf(wordsOnly), 0.5 - 0.1 * bm25(wordsOnly), 1e-6);
    // {0.6, 0.8} has length 1, so its cosine with {1, 0} is 0.6 and the score is 0.3, with no
    // bonus.
    EXPECT_NEAR(scoreOf(meaningOnly), 0.5 * 0.6, 1e-6);
    // A cosine of 0 is still a vector hit and earns the bonus. The factor 0.7 for deleted pages
    // applies to the whole sum.
    EXPECT_NEAR(scoreOf(deleted), (0.5 - 0.1 * bm25(deleted) + 0.5 * 0.0 + 0.2) * 0.7, 1e-6);
    EXPECT_EQ(results[0].pageId, both);
    EXPECT_EQ(results[0].title, "Maple syrup");
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_GE(results[i - 1].score, results[i].score);

    EXPECT_EQ(f.search.searchHybrid("maple", {1, 0}, 2, true, std::nullopt).size(), 2u);
    EXPECT_TRUE(f.search.searchHybrid("maple", {1, 0}, 0, true, std::nullopt).empty());
}

TEST(SearchRepository, HybridWithEmptyTextRanksMeaningAloneAndWithBrokenVectorRanksWordsAlone) {
    SearchFixture f;
    const auto a = f.addPage(f.site, "Alpha", {}, std::vector<float>{1, 0});
    const auto b = f.addPage(f.site, "Beta", {}, std::vector<float>{0, 1}, Date::fromUnixSeconds(1.75e9));
    LogCapture quiet;

    // The query lies halfway between both vectors, so each cosine is 0.707. The factor for deleted
    // pages decides the order: about 0.354 against 0.247.
    const auto meaning = f.search.searchHybrid("", {1, 1}, 10, true, std::nullopt);
    ASSERT_EQ(meaning.size(), 2u);
    EXPECT_EQ(meaning[0].pageId, a);
    EXPECT_NEAR(meaning[0].score, 0.5 * std::sqrt(0.5), 1e-6);
    EXPECT_EQ(meaning[1].pageId, b);
    EXPECT_NEAR(meaning[1].score, 0.5 * std::sqrt(0.5) * 0.7, 1e-6);

    // Three components do not fit the cached vectors of two, so the vector side adds nothing and
    // the word hit still comes back.
    const auto words = f.search.searchHybrid("alp", {1, 0, 0}, 10, false, std::nullopt);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].pageId, a);
}
