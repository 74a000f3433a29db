/*
 * Checks the decisions made when a page is filed into a topic: which topic it goes to, whether its
 * address was analysed too recently, and which id a new site node gets. The topic and id tests
 * work on one small map, FilingMap, and compare ids taken from it with what the page_filing
 * functions return. The clock test drives one RecentAnalyses object through a timed list, so each
 * step depends on what the earlier ones recorded.
 */
#include "ViewModels/Shared/PageFiling.h"

#include <gtest/gtest.h>

#include <set>

using namespace ombrel;
using page_filing::RecentAnalyses;

namespace {

/// Two topics: `home` holds a root node and its child; `away` holds one node.
struct FilingMap {
    std::vector<Branch> branches;
    Uuid home, away, root, child, other;

    // The ids are read from the local nodes and topics although the map holds copies of them; this
    // works because a copy keeps its id. The child's parent id has to be set before the node is
    // copied into its topic.
    FilingMap() {
        SiteNode rootNode({Page(*Url::parse("https://a.example/"), "A")});
        SiteNode childNode({Page(*Url::parse("https://a.example/c"), "C")});
        childNode.parentId = rootNode.id;
        SiteNode otherNode({Page(*Url::parse("https://b.example/"), "B")});
        Branch first("Home", 1, 0, 0.0);
        first.siteNodes = {rootNode, childNode};
        Branch second("Away", 1, 1, 1.0);
        second.siteNodes = {otherNode};
        branches = {first, second};
        home = first.id;
        away = second.id;
        root = rootNode.id;
        child = childNode.id;
        other = otherNode.id;
    }
};

}  // namespace

TEST(PageFiling, TheTopicChosenWithAndWithoutAnAnalysis) {
    const FilingMap map;
    const Uuid recommended = Uuid::random();
    const Uuid missing = Uuid::random();
    struct Case {
        const char* name;
        // The rows fill this in the order site node, topic chosen by the user, parent node.
        page_filing::TrackedIds ids;
        std::optional<Uuid> afterAnalysis;
        std::optional<Uuid> withoutAnalysis;
    };
    // The two functions differ in the third row: with the node in one topic, the user's choice
    // there too and the parent in the other, the analysis result goes to the user's topic and the
    // fallback to the parent's. A tracked node that is in no topic gives no topic at all, even
    // with a recommendation at hand.
    const Case cases[] = {
        {"a new page follows the backend", {}, recommended, std::nullopt},
        {"the user's choice comes first", {map.root, map.away, std::nullopt}, map.away, map.away},
        {"a parent elsewhere: the analysis keeps the user's choice, the fallback the parent's topic",
         {map.other, map.away, map.root}, map.away, map.home},
        {"the parent's topic", {map.child, std::nullopt, map.root}, map.home, map.home},
        {"the site node's own topic", {map.other, std::nullopt, std::nullopt}, map.away, map.away},
        {"a tracked node nobody holds ignores the backend", {missing, std::nullopt, std::nullopt}, std::nullopt,
         std::nullopt},
        {"a parent nobody holds keeps the user's choice in the fallback", {map.root, map.home, missing}, map.home,
         map.home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recommended id belongs to no topic of the map, so the first row also shows that it
        // is passed on without being looked up.
        EXPECT_EQ(page_filing::topicAfterAnalysis(map.branches, c.ids, recommended), c.afterAnalysis);
        EXPECT_EQ(page_filing::topicWithoutAnalysis(map.branches, c.ids), c.withoutAnalysis);
    }
    EXPECT_EQ(page_filing::parentOf(map.branches, map.child), map.root);
    EXPECT_EQ(page_filing::parentOf(map.branches, std::nullopt), std::nullopt);
}

TEST(PageFiling, RepeatedAddressesAndHostsAreDroppedOnTheClock) {
    using V = RecentAnalyses::Verdict;
    struct Step {
        double at;
        const char* address;
        V verdict;
    };
    // The order matters. The refusal at 1.5 must leave no trace: had it been recorded, the same
    // host at 2.0 would be only 0.5 s old and refused again. At 4.9 the host was last analysed 2.9
    // s ago, so it is the address, recorded at 0.0, that causes the refusal.
    const Step steps[] = {
        {0.0, "https://a.example/one", V::analyse},
        {1.5, "https://a.example/two", V::sameHost},     // the host within 2 s
        {2.0, "https://a.example/two", V::analyse},      // exactly 2 s is old
        {4.9, "https://a.example/one", V::sameAddress},  // the address within 5 s
        {5.0, "https://a.example/one", V::analyse},      // exactly 5 s is old
        {5.5, "file:///tmp/notes.html", V::analyse},     // no host: only its own address counts
        {5.6, "file:///tmp/other.html", V::analyse},
        {6.0, "file:///tmp/notes.html", V::sameAddress},
        {7.5, "https://b.example/", V::analyse},
    };
    RecentAnalyses recent;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.address) + " at " + std::to_string(step.at));
        // Taken before admit(), because an admitted address changes the size.
        const auto before = recent.size();
        const auto decision = recent.admit(*Url::parse(step.address), step.at);
        EXPECT_EQ(decision.verdict, step.verdict);
        // A repeat neither records nor forgets anything.
        if (step.verdict != V::analyse) {
            EXPECT_EQ(recent.size(), before);
        }
    }
    // Entries 10 s old go once a later analysis is recorded.
    EXPECT_EQ(recent.admit(*Url::parse("https://c.example/"), 15.6).verdict, V::analyse);
    EXPECT_EQ(recent.size(), 2u);  // b.example at 7.5 and c.example; other.html, exactly 10 s old, went
}

TEST(PageFiling, AFreshSiteNodeNeverTakesAnIdTheMapHolds) {
    FilingMap map;
    // A closed node still holds its id: the timeline shows it.
    map.branches[1].siteNodes.front().softDelete();
    const auto url = *Url::parse("https://b.example/new");
    const Uuid unused = Uuid::random();
    struct Case {
        const char* name;
        std::optional<Uuid> existing;
        bool keepsIt;
    };
    const Case cases[] = {
        {"an id nobody holds is kept", unused, true},
        {"a live node's id is not reused", map.root, false},
        {"a closed node's id is not reused", map.other, false},
        {"no id: a new one", std::nullopt, false},
    };
    // Holds the closed node's id as well, since a new node with that id would clash with the one
    // still kept in the map.
    std::set<Uuid> taken{map.root, map.child, map.other};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = page_filing::freshSiteNode(map.branches, url, "T", "Topic", map.root, c.existing, "");
        // With no existing id the left side is false, so the last row expects a fresh id without
        // reading an empty optional.
        EXPECT_EQ(c.existing && fresh.id == *c.existing, c.keepsIt);
        EXPECT_FALSE(taken.contains(fresh.id));
        ASSERT_EQ(fresh.pages.size(), 1u);
        EXPECT_FALSE(fresh.pages.front().description) << "an empty description is none";
        EXPECT_EQ(fresh.parentId, map.root);
        EXPECT_EQ(fresh.topic, "Topic");
    }
}
