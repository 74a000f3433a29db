#include "Services/Import/PageClusterer.h"

#include "Services/BrowserImport/ImportOrganizer.h"
#include "Support/TestUrl.h"
#include "Support/WordEmbedder.h"

#include <gtest/gtest.h>

#include <set>

namespace ombrel {
namespace page_clusterer_tests {

const std::vector<std::string> kThemes = {"pasta sauce recipe", "football league match", "python code compiler",
                                          "mountain hiking trail", "piano music concert"};

/// `count` pages on `sites` sites, page i about theme i % themes.
std::vector<PageRef> pages(std::size_t count, std::size_t sites, std::size_t themes = 5) {
    std::vector<PageRef> refs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string domain = "site" + std::to_string(i % sites) + ".com";
        const Uuid id = Uuid::random();
        refs.push_back(PageRef{PlanPage{test::url("https://" + domain + "/" + std::to_string(i)),
                                        kThemes[i % themes] + " " + std::to_string(i), std::nullopt, id},
                               domain});
    }
    return refs;
}

void collect(const PlanSubtopic& subtopic, std::vector<PlanPage>& pagesSeen, std::size_t& leaves) {
    EXPECT_TRUE(subtopic.siteNodes.empty() || subtopic.subtopics.empty());
    EXPECT_FALSE(subtopic.sourceSubtopicId);
    if (subtopic.subtopics.empty()) {
        ++leaves;
        EXPECT_LE(subtopic.siteNodes.size(), 12u);
    }
    for (const auto& node : subtopic.siteNodes) {
        EXPECT_FALSE(node.sourceSiteNodeId);
        pagesSeen.insert(pagesSeen.end(), node.pages.begin(), node.pages.end());
    }
    for (const auto& child : subtopic.subtopics) collect(child, pagesSeen, leaves);
}

TEST(PageClusterer, ManyPagesOfAtMostTwelveSitesAreOneSubtopicUnderTheSiteMeasure) {
    test::WordEmbedder embedder;
    const auto refs = pages(60, 12);
    const auto subtopics = PageClusterer::pageClusters(refs, false, embedder.embedder());
    ASSERT_EQ(subtopics.size(), 1u);
    EXPECT_EQ(subtopics[0].siteNodes.size(), 12u);
    EXPECT_EQ(embedder.state->calls.load(), 60);
}

TEST(PageClusterer, PagesSplitByMeaningKeepEveryPageOnceAndTheirIds) {
    test::WordEmbedder embedder;
    const auto refs = pages(100, 40);
    for (const bool byPages : {true, false}) {
        const auto subtopics = PageClusterer::pageClusters(refs, byPages, embedder.embedder());
        EXPECT_GE(subtopics.size(), 2u);
        EXPECT_LE(subtopics.size(), PageClusterer::kSubtopicFanout);
        std::vector<PlanPage> seen;
        std::size_t leaves = 0;
        for (const auto& subtopic : subtopics) collect(subtopic, seen, leaves);
        ASSERT_EQ(seen.size(), refs.size());
        std::set<std::string> ids;
        for (const auto& page : seen) ids.insert(page.existingPageId->toString());
        EXPECT_EQ(ids.size(), refs.size());
        // A leaf subtopic is named after its pages' shared words.
        std::set<std::string> names;
        for (const auto& subtopic : subtopics) names.insert(subtopic.name);
        EXPECT_TRUE(names.contains("Pasta") || names.contains("Sauce") || names.contains("Recipe")) << byPages;
    }
}

TEST(PageClusterer, APageWithoutAnEmbeddingSendsThePagesToAlphabeticalBuckets) {
    test::WordEmbedder embedder;
    embedder.state->refusedWord = "refused";
    auto refs = pages(30, 30);
    refs[17].page.title = "refused page";
    const auto subtopics = PageClusterer::pageClusters(refs, false, embedder.embedder());
    EXPECT_EQ(subtopics, import_organizer::alphabeticalBuckets(ImportPageRefs::groupByDomain(refs), 12));
    EXPECT_EQ(embedder.state->calls.load(), 18) << "embedding stops at the first failure";
}

TEST(PageClusterer, TopicsHoldAtMostEightClustersAndNoneWhenAPageFailsToEmbed) {
    test::WordEmbedder embedder;
    const auto refs = pages(120, 60);
    const auto topics = PageClusterer::pageClustersAsTopics(refs, embedder.embedder());
    EXPECT_GE(topics.size(), 2u);
    EXPECT_LE(topics.size(), PageClusterer::kTopicFanout);
    std::size_t total = 0;
    for (const auto& topic : topics) {
        EXPECT_FALSE(topic.isUnfiled);
        EXPECT_FALSE(topic.sourceBranchId);
        EXPECT_TRUE(topic.siteNodes.empty() || topic.subtopics.empty());
        total += import_plan::pageCount(topic);
    }
    EXPECT_EQ(total, refs.size());

    const auto fewSites = PageClusterer::pageClustersAsTopics(pages(50, 12), embedder.embedder());
    ASSERT_EQ(fewSites.size(), 1u);
    EXPECT_EQ(import_plan::pageCount(fewSites[0]), 50u);

    embedder.state->available = false;
    EXPECT_TRUE(PageClusterer::pageClustersAsTopics(refs, embedder.embedder()).empty());
}

TEST(PageClusterer, OnlyLeafTopicsOfTwentyFivePagesOrMoreAreSplit) {
    test::WordEmbedder embedder;
    const auto flat = [&](std::size_t count) {
        PlanTopic topic;
        topic.name = "Seed";
        topic.sourceBranchId = Uuid::random();
        topic.siteNodes = ImportPageRefs::groupByDomain(pages(count, 3));
        return topic;
    };
    PlanTopic nested = flat(40);
    nested.subtopics.push_back(PlanSubtopic{"Inner", {}, {}, std::nullopt});
    const std::vector<PlanTopic> topics = {flat(24), flat(25), nested};
    const auto result = PageClusterer::subdivideOversizedLeafTopics(topics, embedder.embedder());
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0], topics[0]);
    EXPECT_EQ(result[2], topics[2]);
    EXPECT_EQ(result[1].name, "Seed");
    EXPECT_TRUE(result[1].siteNodes.empty());
    EXPECT_GE(result[1].subtopics.size(), 2u);
    EXPECT_FALSE(result[1].sourceBranchId);
    EXPECT_EQ(import_plan::pageCount(result[1]), 25u);
}

}  // namespace page_clusterer_tests
}  // namespace ombrel
