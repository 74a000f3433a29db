#include "Services/Import/ImportClusterNaming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace import_cluster_naming_tests {

using Texts = std::vector<std::string>;
using Corpus = std::vector<Texts>;

PlanPage page(std::string title, std::optional<std::string> description = std::nullopt) {
    return PlanPage{*Url::parse("https://example.com/"), std::move(title), std::move(description), std::nullopt};
}

PlanSiteNode site(std::string domain, std::vector<PlanPage> pages) {
    return PlanSiteNode{std::move(domain), std::move(pages), std::nullopt};
}

TEST(ImportClusterNaming, TokensAreLowerCasedLetterWordsOfThreeOrMoreThatAreNoStopWords) {
    const std::vector<std::pair<std::string, Texts>> cases = {
        {"Login | My Bank", {"bank"}},
        {"2024 Budget Report", {"budget", "report"}},
        {"mp3 Players: the BEST in Zürich", {"players", "zürich"}},
        {"Über—café;straße", {"über", "café", "straße"}},
        {"a an of 42", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ImportClusterNaming::tokens(text), expected) << text;
}

TEST(ImportClusterNaming, KeywordLabelNamesAClusterByItsMostDistinctiveWord) {
    struct Case {
        Texts cluster;
        Corpus corpus;
        std::string expected;
    };
    const Corpus two = {{"Pasta recipes", "Bread recipes", "Cooking news"}, {"Football news", "Tennis news"}};
    const std::vector<Case> cases = {
        {{}, two, "Group"},
        {{"the and for", "a 1234 x9"}, two, "Group"},
        // "recipes" occurs only in this cluster; "news" in both (score 0).
        {two[0], two, "Recipes"},
        // A word in every entry of a corpus of two scores 0 and names nothing.
        {{"news news news"}, two, "Group"},
        // One entry (or none): every score is 0; the most frequent word, ties alphabetical.
        {{"zebra apple zebra"}, {{"zebra apple zebra"}}, "Zebra"},
        {{"zebra apple"}, {}, "Apple"},
        // Equal score and count: the alphabetically first, whatever the order of the text.
        {{"mango kiwi"}, {{"mango kiwi"}, {"other"}}, "Kiwi"},
        {{"kiwi mango"}, {{"kiwi mango"}, {"other"}}, "Kiwi"},
        // Equal score, greater count wins: "soup" twice at idf ln(3/2) against "stew" once.
        {{"soup soup stew"}, {{"soup soup stew"}, {"other"}}, "Soup"},
        // Plain string order is byte order: "vital" sorts before "élan".
        {{"élan vital"}, {{"élan vital"}, {"x"}}, "Vital"},
        {{"élan élan vital"}, {{"élan élan vital"}, {"x"}}, "Élan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImportClusterNaming::keywordLabel(c.cluster, c.corpus), c.expected)
            << (c.cluster.empty() ? std::string("(none)") : c.cluster.front());
    }
}

TEST(ImportClusterNaming, RepresentativeTitlesRotateOverTheSitesSoNoSiteDominates) {
    PlanTopic topic;
    topic.siteNodes = {site("a.com", {page("A0"), page("A1"), page("A2"), page("A3"), page("A4")}),
                       site("b.com", {page("B0")})};
    PlanSubtopic inner;
    inner.siteNodes = {site("c.com", {page("C0"), page("C1")})};
    topic.subtopics = {inner};
    EXPECT_EQ(ImportClusterNaming::representativeTitles(topic, 4), (Texts{"A0", "B0", "C0", "A1"}));
    EXPECT_EQ(ImportClusterNaming::representativeTitles(topic, 0), Texts{});

    // An empty title is skipped but its site still had a page in that pass.
    PlanTopic sparse;
    sparse.siteNodes = {site("a.com", {page("  "), page(" Second \n")})};
    EXPECT_EQ(ImportClusterNaming::representativeTitles(sparse, 15), Texts{"Second"});
}

TEST(ImportClusterNaming, ContentSummaryJoinsTitlesThenThreeDescriptionsAndIsCutToLength) {
    PlanTopic topic;
    topic.siteNodes = {site("a.com", {page("Pasta", " Italian food ")}), site("b.com", {page("Bread", "")}),
                       site("c.com", {page("Soup", "Warm")}), site("d.com", {page("Cake", "Sweet")}),
                       site("e.com", {page("Tea", "Hot")})};
    EXPECT_EQ(ImportClusterNaming::contentSummary(topic, 1200),
              "Pasta | Bread | Soup | Cake | Tea; Italian food; Warm; Sweet");
    EXPECT_EQ(ImportClusterNaming::contentSummary(topic, 7), "Pasta |");

    PlanTopic untitled;
    untitled.siteNodes = {site("a.com", {page("", "Only a description")})};
    EXPECT_EQ(ImportClusterNaming::contentSummary(untitled, 1200), "; Only a description");

    PlanTopic wide;
    for (int i = 0; i < 40; ++i) wide.siteNodes.push_back(site("s.com", {page("é" + std::to_string(i))}));
    const auto summary = ImportClusterNaming::contentSummary(wide, 1200);
    EXPECT_EQ(summary.find("é15"), std::string::npos) << "at most 15 titles";
    EXPECT_NE(summary.find("é14"), std::string::npos);
    EXPECT_EQ(ImportClusterNaming::contentSummary(wide, 5), "é0 | ");
}

}  // namespace import_cluster_naming_tests
}  // namespace ombrel
