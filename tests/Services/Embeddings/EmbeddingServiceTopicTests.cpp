/*
 * Tests matching a query against topics, which has two paths. With a model loaded, findMatches
 * embeds the query and each topic's text and adds bonuses for shared words. Without one, it
 * compares the query with stored topic vectors made by a sentence embedding, which the tests
 * replace with fixed vectors so that scores can be worked out by hand. Stored vectors are also
 * kept in a JSON file, and the later tests check how it is loaded, rewritten and filled. Each test
 * calls start() first, which decides the path.
 */
#include "Services/Embeddings/EmbeddingService.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"

#include "Database/PageEmbeddingCache.h"
#include "Database/TestGraphDatabase.h"
#include "Models/Branch.h"
#include "Platform/DataFolders.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;

namespace {

// Every call makes a new random id, so two topics with the same name stay distinct. The sites must
// be valid addresses, as the parsed result is used unchecked.
EmbeddingService::TopicText topicText(std::string name, std::string keywords = {}, std::string summary = {},
                                      std::vector<std::string> sites = {}) {
    EmbeddingService::TopicText topic;
    topic.branchId = Uuid::random();
    topic.name = std::move(name);
    topic.semanticKeywords = std::move(keywords);
    topic.contentSummary = std::move(summary);
    for (const auto& site : sites) topic.siteUrls.push_back(*Url::parse(site));
    return topic;
}

// Topic services over a database, an embedder and a cache file in temporary folders;
// `withModel` puts a model of the program's vector size in the embedder's folder.
struct TopicEmbeddingFixture : ::testing::Test {
    test::TempDir modelFolder;
    test::TempDir cacheFolder;
    test::TestGraphDatabase graph;
    PageEmbeddingCache pageCache;
    std::unique_ptr<MiniLMEmbeddingService> embedder;
    std::unique_ptr<EmbeddingService> service;

    // Only names the file. It does not exist until a test or the service writes it.
    std::filesystem::path cacheFile() const { return cacheFolder / EmbeddingService::kTopicCacheFileName; }

    // Must run before anything uses the service. Without a model the embedder's folder stays empty
    // and loading it has to fail, which the comparison with withModel checks.
    void start(bool withModel) {
        if (withModel) {
            ASSERT_NO_FATAL_FAILURE(test::writeTinyMiniLMModel(modelFolder.path(), /*realWidth=*/true));
        }
        embedder = std::make_unique<MiniLMEmbeddingService>(modelFolder.path());
        test::LogCapture quiet;
        ASSERT_EQ(embedder->load(), withModel);
        service = std::make_unique<EmbeddingService>(*embedder, graph.db, pageCache, cacheFile());
    }

    // A sentence embedding of known vectors: each listed text its own, others none of them.
    void useVectors(std::map<std::string, std::vector<double>> vectors) {
        // Unlisted texts get a vector at right angles to the listed ones, whose fourth number is 0
        // throughout these tests, so their similarity is 0. The map is moved into the function,
        // which outlives this call.
        service->useSentenceEmbedding([vectors = std::move(vectors)](std::string_view text) {
            const auto found = vectors.find(std::string(text));
            return std::optional(found == vectors.end() ? std::vector<double>{0, 0, 0, 1} : found->second);
        });
    }
};

}  // namespace

TEST_F(TopicEmbeddingFixture, EmbedderRanksBySimilarityPlusTheQuerysWordsAndHalvesTopicsWithoutThem) {
    ASSERT_NO_FATAL_FAILURE(start(/*withModel=*/true));
    const auto gear = topicText("Climbing Gear", "ropes, harnesses", "Shops for climbing ropes");
    const auto bread = topicText("Baking Bread", "", "Sourdough starters and ovens");
    auto closed = topicText("Climbing Closed");
    // Its name contains a query word, so only the deleted flag can keep it out of the results.
    closed.isDeleted = true;
    const std::vector topics{bread, gear, closed};
    test::LogCapture quiet;

    const auto results = service->findMatches("climbing ropes", topics, 5);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].branchId, gear.branchId);
    for (const auto& result : results) EXPECT_NE(result.branchId, closed.branchId) << "a closed topic never matches";

    const auto query = *embedder->embed("climbing ropes");
    // Recomputes the plain similarity from the same text the service ranks, so that the bonuses
    // can be checked apart from it.
    const auto similarity = [&](const EmbeddingService::TopicText& topic) {
        return double(MiniLMEmbeddingService::cosineSimilarity(
            query, *embedder->embed(EmbeddingService::rankedTopicText(topic))));
    };
    // Both words are in the text (0.3 each) and the summary (0.05 each); "ropes" is
    // among the keywords (0.15), "climbing" in the name (0.1).
    EXPECT_NEAR(results[0].score, similarity(gear) + 2 * 0.3 + 0.15 + 0.1 + 2 * 0.05, 1e-5);
    EXPECT_EQ(results[0].reason, EmbeddingService::matchReason("climbing ropes", results[0].score));
    const double raw = similarity(bread);
    // Bread shares no word with the query, so a similarity above 0.06 is halved and a smaller one
    // is kept. For example, 0.2 becomes 0.1, while 0.06 stays 0.06.
    const double expected = raw > 0.06 ? raw / 2 : raw;
    const auto breadResult = std::find_if(results.begin(), results.end(),
                                          [&](const auto& r) { return r.branchId == bread.branchId; });
    // The similarity depends on the small test model, so either outcome is allowed for, as long as
    // it agrees with the minimum score.
    if (expected >= EmbeddingService::kEmbedderMinimumScore) {
        ASSERT_NE(breadResult, results.end());
        EXPECT_NEAR(breadResult->score, expected, 1e-5);
    } else {
        EXPECT_EQ(breadResult, results.end()) << "scores under 0.05 are left out";
    }
    // The limit cuts the ranked list, and a limit of 0 gives an empty result.
    EXPECT_EQ(service->findMatches("climbing ropes", topics, 1).size(), 1u);
    EXPECT_TRUE(service->findMatches("climbing ropes", topics, 0).empty());

    // A query the embedder cannot embed takes the stored vectors, which cannot embed it either.
    test::LogCapture log;
    EXPECT_TRUE(service->findMatches("   ", topics, 5).empty());
    EXPECT_TRUE(log.contains("MiniLM failed to embed query"));
}

TEST_F(TopicEmbeddingFixture, StoredVectorsNeedTheThresholdOfTheQuerysLengthAndGiveOneBonusAWord) {
    ASSERT_NO_FATAL_FAILURE(start(/*withModel=*/false));
    auto roses = topicText("Roses");
    auto tulips = topicText("Tulips", "roses, bulbs");
    auto ferns = topicText("Ferns", "", "shade plants");
    // The vector for Ferns has a length of about 1, so its similarity to the query is its first
    // number, 0.3. The text for Tulips is not listed and scores 0.
    useVectors({{"roses", {1, 0, 0, 0}},
                {"roses in bloom", {1, 0, 0, 0}},
                {"ferns shade plants", {0.3, 0.954, 0, 0}}});
    test::LogCapture quiet;
    // Stored vectors: "roses" is Roses' stored text; Tulips' is "roses, bulbs tulips".
    service->updateAllBranchEmbeddings({roses, tulips});
    ASSERT_TRUE(service->branchEmbedding(roses.branchId));
    // Ferns was left out of the update on purpose. Looking a vector up does not compute it, so it
    // is still missing here.
    ASSERT_FALSE(service->branchEmbedding(ferns.branchId));
    const std::vector topics{tulips, ferns, roses};

    const auto one = service->findMatches("roses", topics, 5);
    // A single word needs 0.25. Roses has 1.0 + 0.1 and Ferns 0.3, while Tulips stays at 0.15
    // although it comes first in the list.
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].branchId, roses.branchId);
    EXPECT_NEAR(one[0].score, 1.0 + 0.1, 1e-9) << "in the name: 0.1";
    EXPECT_EQ(one[0].reason, "Strong match");
    EXPECT_EQ(one[1].branchId, ferns.branchId) << "Tulips: 0 + 0.15 for its keywords, under 0.25";
    EXPECT_NEAR(one[1].score, 0.3, 1e-3);
    EXPECT_EQ(one[1].reason, "Good match");
    ASSERT_TRUE(service->branchEmbedding(ferns.branchId)) << "a missing vector is computed from name and summary";

    // Three words need 0.35: Ferns' 0.3 is left out.
    const auto three = service->findMatches("roses in bloom", topics, 5);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].branchId, roses.branchId);
    // The wording depends on the query as well: the same topic was a "Strong match" for the single
    // word.
    EXPECT_EQ(three[0].reason, "Strong semantic match");
}

TEST_F(TopicEmbeddingFixture, GenericWebWordsAreNotSpecific) {
    ASSERT_NO_FATAL_FAILURE(start(/*withModel=*/false));
    test::LogCapture quiet;
    EXPECT_TRUE(service->isSpecificTerm("admin")) << "without an embedding every term counts";
    // The word "adminpanel" has similarity 0.8 to "admin" and 0.6 to "shop", and is refused. The
    // closest for "gardening" is 0.3, to "shop", and it passes.
    useVectors({{"admin", {1, 0, 0, 0}}, {"shop", {0, 1, 0, 0}}, {"adminpanel", {0.8, 0.6, 0, 0}},
                {"gardening", {0, 0.3, 0.954, 0}}});
    EXPECT_FALSE(service->isSpecificTerm("adminpanel"));
    EXPECT_TRUE(service->isSpecificTerm("gardening"));
}

TEST_F(TopicEmbeddingFixture, CacheFileLoadsAnyCaseAndIsRewrittenWholeInUpperCase) {
    ASSERT_NO_FATAL_FAILURE(start(/*withModel=*/false));
    const Uuid stored = Uuid::random();
    std::string lower = stored.toString();
    // The parameter is unsigned char because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The service already exists at this point, so finding the lower-case entry below shows that
    // the file is read on first use and not on construction. The key that is no id is skipped,
    // which leaves one loaded entry.
    platform::writeFileAtomically(cacheFile(), nlohmann::json{{lower, {0.5, 0.5}}, {"not-a-uuid", {1.0}}}.dump());
    useVectors({{"gardening", {0, 1, 0, 0}}});
    const auto garden = topicText("Gardening", "", "", {"https://www.gardening.example/roses"});
    // The second word comes from the site's host name, without "www" and the ending.
    EXPECT_EQ(EmbeddingService::storedTopicText(garden), "Gardening gardening");
    test::LogCapture log;

    EXPECT_EQ(service->branchEmbedding(stored), (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(log.contains("Loaded 1 embeddings from cache"));
    service->updateBranchEmbedding(garden);

    const auto written = nlohmann::json::parse(*platform::readFile(cacheFile()));
    // The loaded vector and the new one are both written; the invalid key is gone. A save that
    // wrote only the changed topic would lose the first.
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(written.contains(stored.toString()));
    EXPECT_TRUE(written.contains(garden.branchId.toString()));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cacheFolder.path())) ++files;
    EXPECT_EQ(files, 1u) << "written through a temporary file that is renamed";

    // A file that is no JSON is reported and replaced by the next save.
    platform::writeFileAtomically(cacheFile(), "{not json");
    // A new service is needed because the first one has already loaded its cache and would not
    // read the broken file.
    EmbeddingService restarted(*embedder, graph.db, pageCache, cacheFile());
    restarted.useSentenceEmbedding([](std::string_view) { return std::optional(std::vector<double>{1, 0}); });
    restarted.updateBranchEmbedding(garden);
    EXPECT_TRUE(log.contains("Failed to load cache"));
    // Nothing could be taken over from the broken file, so it now holds just the topic updated
    // here.
    EXPECT_EQ(nlohmann::json::parse(*platform::readFile(cacheFile())).size(), 1u);
}

TEST_F(TopicEmbeddingFixture, OnlyLiveTopicsWithoutAVectorAreFilledIn) {
    ASSERT_NO_FATAL_FAILURE(start(/*withModel=*/false));
    // Counts how often a vector is really computed.
    int embedded = 0;
    service->useSentenceEmbedding([&](std::string_view) {
        ++embedded;
        return std::optional(std::vector<double>{1, 0});
    });
    auto live = topicText("Live");
    auto closed = topicText("Closed");
    closed.isDeleted = true;
    test::LogCapture quiet;
    service->updateAllBranchEmbeddings({live, closed});
    // The second call finds a vector for the live topic and computes nothing, so the count stays
    // at 1. The closed topic is passed over both times.
    service->updateAllBranchEmbeddings({live, closed});
    EXPECT_EQ(embedded, 1);
    EXPECT_TRUE(service->branchEmbedding(live.branchId));
    EXPECT_FALSE(service->branchEmbedding(closed.branchId));
}
