/*
 * Checks how imported sites become embedding text and how they are grouped into a tree of
 * subtopics. The sites() helper builds inputs whose titles repeat four themes, and collect()
 * flattens the resulting tree so it can be compared with the input. One site without an embedding
 * must give the same result as alphabeticalBuckets.
 */
#include "Services/Import/DeterministicSubtopics.h"

#include "Services/BrowserImport/ImportOrganizer.h"
#include "Support/TestUrl.h"
#include "Support/WordEmbedder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ombrel {
namespace deterministic_subtopics_tests {

PlanPage page(std::string title, std::optional<std::string> description = std::nullopt) {
    return PlanPage{test::url("https://example.com/"), std::move(title), std::move(description), std::nullopt};
}

const std::vector<std::string> kThemes = {"pasta sauce recipe", "football league match", "python code compiler",
                                          "mountain hiking trail"};

// Site i takes theme i % 4, so 40 sites give ten per theme. The index in the domain keeps the
// sites distinct, which the count of exactly one per site relies on.
std::vector<PlanSiteNode> sites(std::size_t count) {
    std::vector<PlanSiteNode> result;
    for (std::size_t i = 0; i < count; ++i) {
        result.push_back(PlanSiteNode{"www.site" + std::to_string(i) + ".co.uk",
                                      {page(kThemes[i % kThemes.size()]), page(kThemes[i % kThemes.size()] + " more")},
                                      Uuid::random()});
    }
    return result;
}

void collect(const PlanSubtopic& subtopic, std::vector<PlanSiteNode>& seen) {
    EXPECT_TRUE(subtopic.siteNodes.empty() || subtopic.subtopics.empty());
    EXPECT_LE(subtopic.siteNodes.size(), 12u);
    EXPECT_FALSE(subtopic.sourceSubtopicId);
    seen.insert(seen.end(), subtopic.siteNodes.begin(), subtopic.siteNodes.end());
    for (const auto& child : subtopic.subtopics) collect(child, seen);
}

TEST(DeterministicSubtopics, ASiteIsItsLabelItsFirstSixTitlesAndFirstFourDescriptions) {
    PlanSiteNode site{"news.bbc.co.uk", {}, std::nullopt};
    for (int i = 0; i < 8; ++i) {
        site.pages.push_back(page("T" + std::to_string(i),
                                  i == 1 ? std::nullopt : std::optional<std::string>("D" + std::to_string(i))));
    }
    // Descriptions are taken from the first four pages, not the first four present: page 1 has
    // none, and D4 does not move up to fill its place.
    EXPECT_EQ(DeterministicSubtopics::siteText(site), "bbc T0 T1 T2 T3 T4 T5 D0 D2 D3");
    // One joining space plus the title's two leading spaces give three; the trailing space is
    // gone.
    EXPECT_EQ(DeterministicSubtopics::siteText(PlanSiteNode{"Example.COM", {page("  Hello ")}, std::nullopt}),
              "example   Hello");
    EXPECT_EQ(DeterministicSubtopics::siteText(PlanSiteNode{"", {page("")}, std::nullopt}), "");
}

TEST(DeterministicSubtopics, EverySiteLandsOnceUnchangedInSubtopicsOfAtMostTwelve) {
    test::WordEmbedder embedder;
    const auto input = sites(40);
    const auto subtopics = DeterministicSubtopics::deterministicSubtopics(input, embedder.embedder());
    EXPECT_GE(subtopics.size(), 2u);
    EXPECT_LE(subtopics.size(), 7u);
    std::vector<PlanSiteNode> seen;
    for (const auto& subtopic : subtopics) {
        collect(subtopic, seen);
        EXPECT_NE(subtopic.name, "");
    }
    // Equal totals together with a count of one per input site rule out both lost and extra sites.
    ASSERT_EQ(seen.size(), input.size());
    for (const auto& site : input) EXPECT_EQ(std::count(seen.begin(), seen.end(), site), 1) << site.domain;
}

TEST(DeterministicSubtopics, ASiteWithoutAnEmbeddingCutsTheBoxIntoAlphabeticalBuckets) {
    test::WordEmbedder embedder;
    auto input = sites(20);
    input[5] = PlanSiteNode{"", {page("")}, std::nullopt};
    EXPECT_EQ(DeterministicSubtopics::deterministicSubtopics(input, embedder.embedder()),
              import_organizer::alphabeticalBuckets(input, 12));
    // Six fits one call per site for indexes 0 to 5; the fourteen sites after the failing one are
    // not embedded.
    EXPECT_EQ(embedder.state->calls.load(), 6);
}

}  // namespace deterministic_subtopics_tests
}  // namespace ombrel
