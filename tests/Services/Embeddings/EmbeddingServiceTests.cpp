/*
 * Tests how pages get vectors and how a search uses them, with a tiny model written to disk and a
 * real graph database. Vectors arrive in two ways: backfillPageEmbeddings works through pages that
 * have none, and storePageEmbedding takes a single page's text. Both end in the embedding and
 * embedding_version columns, which the tests read directly through stored(). Searches go through a
 * PageEmbeddingCache that the fixture shares with the service, so some tests look into its rows,
 * and they must hold its lock while doing so.
 */
#include "Services/Embeddings/EmbeddingService.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"

#include "Database/PageEmbeddingCache.h"
#include "Database/PageRepository.h"
#include "Database/TestGraphDatabase.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"
#include "Platform/UnicodeText.h"
#include "Platform/Url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ombrel;

namespace {

// A database with a map, a topic and a site node, and an embedder of the program's
// vector size (one layer of the real width) over a model written for the test.
struct EmbeddingFixture : ::testing::Test {
    test::TempDir modelFolder;
    test::TestGraphDatabase graph;
    PageEmbeddingCache cache;
    std::unique_ptr<MiniLMEmbeddingService> embedder;
    // Declared after the embedder, database and cache it is given, so it is destroyed before them.
    std::unique_ptr<EmbeddingService> service;
    Uuid branchId;
    Uuid siteNodeId;

    void SetUp() override {
        // A fatal failure inside a helper only returns from that helper. The wrapper makes SetUp
        // stop as well, before a model that was not written is loaded.
        ASSERT_NO_FATAL_FAILURE(test::writeTinyMiniLMModel(modelFolder.path(), /*realWidth=*/true));
        embedder = std::make_unique<MiniLMEmbeddingService>(modelFolder.path());
        {
            test::LogCapture quiet;
            ASSERT_TRUE(embedder->load());
        }
        service = std::make_unique<EmbeddingService>(*embedder, graph.db, cache);
        branchId = graph.addBranch("Garden");
        siteNodeId = graph.addSiteNode(branchId);
    }

    struct StoredVector {
        // Empty when the column is NULL, meaning the page has no vector.
        std::optional<std::size_t> bytes;
        std::optional<std::int64_t> version;
    };
    // Reads the row straight from the table. Version 1 with bytes is a stored vector; version -1
    // without bytes is a page that was given up on.
    StoredVector stored(const Uuid& pageId) {
        auto st = graph.db.prepare("SELECT length(embedding), embedding_version FROM pages WHERE id = ?");
        st.bind(pageId);
        EXPECT_TRUE(st.step().isRow());
        StoredVector result;
        if (auto bytes = st.int64(0)) result.bytes = static_cast<std::size_t>(*bytes);
        result.version = st.int64(1);
        return result;
    }
};

}  // namespace

TEST_F(EmbeddingFixture, BackfillStoresVectorsAndGivesUpOnBlankPagesForGood) {
    const auto named = graph.addPage(siteNodeId, "Roses in the garden", std::string("pruning"));
    // A title of spaces does not make a page blank as long as it has a description, so this page
    // is counted among the two.
    const auto spaces = graph.addPage(siteNodeId, "   ", std::string("a description"));
    const auto blank = graph.addPage(siteNodeId, "");
    test::LogCapture log;

    EXPECT_EQ(service->backfillPageEmbeddings(100), 2);
    EXPECT_TRUE(log.contains("Backfilled 2 page embeddings"));
    for (const auto& id : {named, spaces}) {
        const auto vector = stored(id);
        // 384 floats of 4 bytes each.
        EXPECT_EQ(vector.bytes, 1536u);
        EXPECT_EQ(vector.version, 1);
    }
    EXPECT_FALSE(stored(blank).bytes);
    // The mark is kept in the row itself, which is why a new service over the same database leaves
    // the page alone too.
    EXPECT_EQ(stored(blank).version, -1);

    // After a restart the blank page is not offered again.
    EmbeddingService restarted(*embedder, graph.db, cache);
    EXPECT_TRUE(db::PageRepository(graph.db).findPagesNeedingEmbedding(-1).empty());
    EXPECT_EQ(restarted.backfillPageEmbeddings(100), 0);
    EXPECT_EQ(stored(blank).version, -1);
}

// A full batch means there may be more pages, and the short one ends the loop. The result is the
// sum over the batches, not the size of the last.
TEST_F(EmbeddingFixture, BackfillGoesOnWhileBatchesAreFull) {
    for (int i = 0; i < 5; ++i) graph.addPage(siteNodeId, "page " + std::to_string(i));
    test::LogCapture quiet;
    EXPECT_EQ(service->backfillPageEmbeddings(2), 5);  // batches of 2, 2 and 1
    EXPECT_TRUE(db::PageRepository(graph.db).findPagesNeedingEmbedding(-1).empty());
}

TEST_F(EmbeddingFixture, WithoutTheModelNothingIsEmbeddedOrFound) {
    test::TempDir empty;
    MiniLMEmbeddingService missing(empty.path());
    test::LogCapture log;
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_FALSE(missing.embed("hello"));
    EmbeddingService without(missing, graph.db, cache);
    // This page has text and would be embedded with a model, so the zero below comes from the
    // missing model alone.
    const auto page = graph.addPage(siteNodeId, "Roses");
    EXPECT_EQ(without.backfillPageEmbeddings(100), 0);
    EXPECT_FALSE(without.storePageEmbedding(page, "Roses", "Roses"));
    EXPECT_TRUE(without.findPageMatches("roses", 5, false, std::nullopt).empty());
    EXPECT_TRUE(log.contains("MiniLM not available for search"));
    EXPECT_FALSE(stored(page).bytes);
}

TEST_F(EmbeddingFixture, AVectorWaitsForItsPageRowAndIsStoredAfterTheSave) {
    const Uuid pageId = Uuid::random();
    test::LogCapture quiet;
    // False means not written yet: the vector is computed and kept in the service, because no row
    // has this id.
    EXPECT_FALSE(service->storePageEmbedding(pageId, "Roses in the garden", "Roses"));
    EXPECT_EQ(service->waitingCount(), 1u);
    service->storeWaitingEmbeddings();  // still no row: it keeps waiting
    EXPECT_EQ(service->waitingCount(), 1u);

    // The map's store writes the row (as the graph's save does).
    auto st = graph.db.prepare(
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) "
        "VALUES (?, ?, 'https://site.test/r', 'Roses', ?, ?)");
    st.bind(pageId).bind(siteNodeId).bind(Date::now()).bind(Date::now());
    st.stepWrite();
    // Inserting the row stores nothing by itself; the waiting vector is written when this is
    // called again.
    service->storeWaitingEmbeddings();
    EXPECT_EQ(service->waitingCount(), 0u);
    EXPECT_EQ(stored(pageId).bytes, 1536u);
    EXPECT_EQ(stored(pageId).version, 1);
}

TEST_F(EmbeddingFixture, RewrittenVectorReachesTheCachedRow) {
    const auto pageId = graph.addPage(siteNodeId, "Roses");
    test::LogCapture quiet;
    ASSERT_TRUE(service->storePageEmbedding(pageId, "Roses", "Roses"));
    // The cache takes the page in on its next search.
    ASSERT_FALSE(service->findPageMatches("roses", 5, false, std::nullopt).empty());
    // Copies the row while holding the lock and lets go of it at the end of the lambda, before the
    // next store updates the same cache.
    const auto before = [&] {
        std::lock_guard lock(cache.lock());
        return std::vector<float>(cache.rowLocked(0).begin(), cache.rowLocked(0).end());
    }();
    ASSERT_TRUE(service->storePageEmbedding(pageId, "Tulips and daffodils", "Tulips"));
    // Held to the end of the test, because "after" refers to the cache's own memory.
    std::lock_guard lock(cache.lock());
    // The row is overwritten in place; a second row for the same page would make old text
    // findable.
    ASSERT_EQ(cache.rowCountLocked(), 1u);
    const auto after = cache.rowLocked(0);
    // Cached rows are normalised, so the raw vector has to go through the same step before the two
    // are compared.
    const auto expected = PageEmbeddingCache::normalizedRow(*embedder->embed("Tulips and daffodils"));
    EXPECT_NE(before, std::vector<float>(after.begin(), after.end()));
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_FLOAT_EQ(after[k], expected[k]);
}

TEST_F(EmbeddingFixture, StoringWhileSearchingNeverDeadlocks) {
    for (int i = 0; i < 20; ++i) graph.addPage(siteNodeId, "garden page " + std::to_string(i));
    test::LogCapture quiet;
    service->backfillPageEmbeddings(100);
    const auto pageId = graph.addPage(siteNodeId, "Roses");
    // Atomic because the searching thread reads it while this one writes it.
    std::atomic<bool> done = false;
    std::thread searcher([&] {
        while (!done) service->findPageMatches("garden", 5, false, std::nullopt);
    });
    // Rewrites one page's vector while the other thread searches, so both keep going for the
    // database and the cache. A deadlock would show as a test that hangs, not as a failed check.
    for (int i = 0; i < 30; ++i) service->storePageEmbedding(pageId, "Roses " + std::to_string(i), "Roses");
    // Must be set before the join, which otherwise waits for a loop that does not end.
    done = true;
    searcher.join();
    EXPECT_EQ(stored(pageId).version, 1);
}

TEST_F(EmbeddingFixture, PageMatchesAreBoostedByQueryWordsInTitles) {
    // Holds both query words, but in its description, where they earn no title boost.
    const auto plain = graph.addPage(siteNodeId, "Something else", std::string("gardening tips for roses"));
    const auto titled = graph.addPage(siteNodeId, "Gardening", std::string("tips"));
    test::LogCapture quiet;
    service->backfillPageEmbeddings(100);
    const auto matches = service->findPageMatches("gardening tips", 5, false, std::nullopt);
    ASSERT_GE(matches.size(), 2u);
    EXPECT_EQ(matches[0].pageId, titled);
    EXPECT_EQ(matches[0].branchId, branchId);
    EXPECT_EQ(matches[0].siteNodeId, siteNodeId);
    const auto other = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.pageId == plain; });
    // The boost changes the order only; the page without it is still found.
    EXPECT_NE(other, matches.end());
}

TEST(EmbeddingServiceText, PageTextJoinsItsPartsAndIsBounded) {
    Page page(*Url::parse("https://site.test/a"), "Title", std::string("Description"));
    page.tldrSummary = "Summary";
    SiteNode node;
    node.topic = "Topic";
    node.contentSummary = std::string(150, 's');
    // Of the 150 characters of the content summary the first 100 are used.
    EXPECT_EQ(EmbeddingService::pageEmbeddingText(page, node),
              "Title Description Summary Topic " + std::string(100, 's'));
    page.title = std::string(400, 't');
    // The whole text is cut to 300 characters, so a title of 400 leaves no room for the other
    // parts.
    EXPECT_EQ(unicode::characterCount(EmbeddingService::pageEmbeddingText(page, node)), 300u);
    page = Page(*Url::parse("https://site.test/a"), "");
    EXPECT_TRUE(EmbeddingService::isBlankText(EmbeddingService::pageEmbeddingText(page, SiteNode{})));
    // A line break does not count as blank, unlike empty text.
    EXPECT_FALSE(EmbeddingService::isBlankText("\n"));
    // Title and description are joined by a colon and a space even when the title is only spaces,
    // which gives such a page text to embed.
    EXPECT_EQ(EmbeddingService::backfillText({Uuid::random(), "  ", std::string("d"), Uuid::random()}), "  : d");
}

// Only web pages get vectors: a local file's name, a "data:" page or one of the
// program's own pages stays out of the search's meaning, for good.
TEST_F(EmbeddingFixture, OnlyWebPagesGetVectors) {
    const struct {
        const char* url;
        bool embedded;
    } cases[] = {
        {"https://garden.test/roses", true},
        {"http://garden.test/tulips", true},
        {"file:///home/me/notes.txt", false},
        {"data:text/plain,roses", false},
        {"ombrel-doc://summary/roses", false},
        {"about:blank", false},
    };
    std::vector<Uuid> ids;
    // The pages share one title, so their addresses alone decide the outcome. The ids are in the
    // order of the cases.
    for (const auto& c : cases) ids.push_back(graph.addPage(siteNodeId, "Roses in the garden", std::nullopt, std::nullopt,
                                                            std::nullopt, c.url));
    test::LogCapture quiet;
    EXPECT_EQ(service->backfillPageEmbeddings(100), 2);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(stored(ids[i]).bytes.has_value(), cases[i].embedded);
        // Other addresses get the same -1 mark as blank pages.
        EXPECT_EQ(stored(ids[i]).version, cases[i].embedded ? 1 : -1);
    }
    EXPECT_TRUE(db::PageRepository(graph.db).findPagesNeedingEmbedding(-1).empty()) << "not offered again";
}
