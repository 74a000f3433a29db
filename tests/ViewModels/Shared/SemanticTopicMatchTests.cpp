/*
 * Checks how typed text is matched to topics by words. A web address is first turned into words
 * from its host, joined by the page's title once one has been fetched, and matchText() gives the
 * text that wordMatches() then scores against the topics. Plain words pass through unchanged.
 * Closed topics must not come back, and an address is judged complete before it is worth fetching.
 */
#include "ViewModels/Shared/SemanticTopicMatch.h"

#include "Models/Branch.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(SemanticTopicMatch, OnlyWholeWebAddressesTurnIntoWordsAboutTheirSite) {
    struct Case {
        const char* query;
        bool address;
        const char* text;
    };
    const Case cases[] = {
        {"rock climbing", false, "rock climbing"},
        {"climbing", false, "climbing"},
        {"github.com", true, "github github github"},
        {"github.com/ombrel/issues", true, "github github github"},
        {"  www.news.co  ", true, "www www www news news news"},
        {"https://localhost", true, "localhost localhost localhost"},
        {"http://x.io", true, "http://x.io"},  // no label of 3 characters: the query as typed
        {"ex ample.com", false, "ex ample.com"},
        {"-bad.com", false, "-bad.com"},
        {"github.", false, "github."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(semantic_match::looksLikeWebAddress(c.query), c.address);
        EXPECT_EQ(semantic_match::matchText(c.query), c.text);
    }
}

TEST(SemanticTopicMatch, TopicsHoldingTheWordsComeBackBestFirstWithTheirLabels) {
    Branch gear("Climbing Gear", 1, 0, 0.0);
    gear.semanticKeywords = "ropes, harnesses";
    Branch walks("Coastal Walks", 1, 1, 1.0);
    walks.contentSummary = "Cliff paths and climbing spots by the sea";
    Branch code("GitHub Projects", 1, 2, 2.0);
    Branch closed("Climbing Closed", 1, 3, 3.0);
    closed.deletedAt = Date::now();
    std::vector<EmbeddingService::TopicText> topics;
    // The best match is placed second on purpose, so the order of the results cannot simply be the
    // order of the input.
    for (const auto& topic : {walks, gear, code, closed}) topics.push_back(EmbeddingService::TopicText::of(topic));

    const auto climbing = semantic_match::wordMatches("climbing ropes", topics, 2);
    ASSERT_EQ(climbing.size(), 2u);
    EXPECT_EQ(climbing[0].branchId, gear.id);
    EXPECT_DOUBLE_EQ(climbing[0].score, 0.45);
    EXPECT_EQ(climbing[0].reason, "Strong match");
    // The closed topic has "climbing" in its name, yet second place goes to a topic with the word
    // only in its summary: closed topics are left out.
    EXPECT_EQ(climbing[1].branchId, walks.id);
    EXPECT_EQ(climbing[1].reason, "Weak match");

    const auto site = semantic_match::wordMatches(semantic_match::matchText("github.com/x"), topics, 2);
    ASSERT_EQ(site.size(), 1u);
    EXPECT_EQ(site[0].branchId, code.id);
    EXPECT_DOUBLE_EQ(site[0].score, 0.3) << "a word repeated counts once";
    EXPECT_EQ(site[0].reason, "Possible match") << "three words: the longer query's labels";
    EXPECT_TRUE(semantic_match::wordMatches("zz", topics, 2).empty()) << "words under 3 characters match nothing";
}

TEST(SemanticTopicMatch, ATypedAddressIsFetchedOnlyWhenCompleteAndItsTitleJoinsTheHostWords) {
    struct Complete {
        const char* typed;
        bool complete;
    };
    // Typing "github.com" passes through "github.c", which is not complete, and "github.co", which
    // is. A bare public suffix such as "co.uk" names no site, and a single-label host other than
    // localhost is not complete even with a scheme.
    const Complete addresses[] = {
        {"github.com", true},       {"github.c", false},          {"github.co", true},
        {"co.uk", false},           {"news.bbc.co.uk/x", true},   {"https://localhost", true},
        {"http://192.168.1.1", true}, {"https://intranet", false}, {"climbing.example", false},
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.typed);
        const auto url = semantic_match::addressOf(c.typed);
        ASSERT_TRUE(url);
        EXPECT_EQ(semantic_match::isCompleteWebAddress(*url), c.complete);
    }

    using Page = semantic_match::FetchedPage;
    struct Text {
        const char* query;
        std::optional<Page> page;
        const char* text;
    };
    // No page at all leaves the host words in place, but a page without a usable title falls back
    // to the query as typed. When the host gives no words, the title stands alone, and for plain
    // words the page is ignored.
    const Text texts[] = {
        {"github.com", Page{"Build software"}, "github github github Build software"},
        {"github.com", Page{""}, "github.com"},
        {"github.com", Page{std::nullopt}, "github.com"},
        {"github.com", std::nullopt, "github github github"},
        {"http://x.io", Page{"X marks"}, "X marks"},
        {"http://x.io", std::nullopt, "http://x.io"},
        {"rock climbing", Page{"Ignored"}, "rock climbing"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.query);
        EXPECT_EQ(semantic_match::matchText(t.query, t.page), t.text);
    }
}
