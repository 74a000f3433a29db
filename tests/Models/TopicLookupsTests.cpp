/*
 * Checks the searches that find a site node or a page in a list of topics. The tests place one id
 * in several topics, nodes or pages with differing deletion marks, then vary the filters and
 * compare which copy is answered. Most answers are positions in the vectors passed in, while
 * topicHolding gives a pointer to the topic itself; both go stale once those vectors change.
 * Deleted entries keep their slots, so they count in every index even when a search passes over
 * them.
 */
#include "Models/TopicLookups.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// The id comes from the caller so that several nodes can share it. Deletion is only a date on the
// node.
SiteNode siteNode(const Uuid& id, bool deleted) {
    SiteNode node;
    node.id = id;
    if (deleted) node.deletedAt = Date::now();
    return node;
}

Branch topic(const std::string& name, bool closed, std::vector<SiteNode> nodes) {
    Branch branch(name, 1, 0, 0.0);
    branch.siteNodes = std::move(nodes);
    // Closing stamps the topic alone and leaves its nodes as given, so a closed topic can hold a
    // live node, as "Closed" does below.
    if (closed) branch.deletedAt = Date::now();
    return branch;
}

// One id stands deleted in a closed topic, deleted in a live one, then live in a third:
// each lookup answers with the first place its rule lets through.
TEST(TopicLookups, FirstPlaceTheRuleLetsThroughWins) {
    const Uuid shared = Uuid::random();
    const Uuid other = Uuid::random();
    const std::vector<Branch> topics = {
        topic("Closed", true, {siteNode(other, false), siteNode(shared, true)}),
        topic("Deleted there", false, {siteNode(shared, true)}),
        topic("Live there", false, {siteNode(other, true), siteNode(shared, false)}),
    };
    struct Case {
        const char* what;
        bool liveOnly;
        std::optional<std::size_t> branch, node;
    };
    // Without the live filter the first copy wins, at 0/1, although it is deleted and its topic
    // closed. With it, the deleted copies at 0/1 and 1/0 are passed over and 2/1 is the answer.
    const Case nodeCases[] = {{"any site node", false, 0, 1}, {"live site nodes only", true, 2, 1}};
    for (const auto& c : nodeCases) {
        const auto at = topic_lookups::findSiteNodeAt(topics, shared, c.liveOnly);
        ASSERT_TRUE(at) << c.what;
        EXPECT_EQ(at->branch, *c.branch) << c.what;
        EXPECT_EQ(at->node, *c.node) << c.what;
    }
    // Index 0 is a real answer, so callers must test whether there is a value, not whether the
    // value is nonzero.
    EXPECT_EQ(topic_lookups::siteNodeIndex(topics[2], other, false), 0u);
    EXPECT_FALSE(topic_lookups::siteNodeIndex(topics[2], other, true));
    EXPECT_EQ(topic_lookups::siteNodeIndex(topics[1], shared, false), 0u);
    EXPECT_FALSE(topic_lookups::siteNodeIndex(topics[1], shared, true));

    // Comparing addresses proves that the answer points into the caller's vector and not to a
    // copy.
    EXPECT_EQ(topic_lookups::topicHolding(topics, shared), &topics[0]);
    // Closed topics passed over, a deleted site node still says where it stood.
    EXPECT_EQ(topic_lookups::topicHolding(topics, shared, true), &topics[1]);
    // The flag filters topics, not nodes: `other` is live in closed topics[0], yet the answer is
    // topics[2], where it is deleted.
    EXPECT_EQ(topic_lookups::topicHolding(topics, other, true), &topics[2]);

    const Uuid absent = Uuid::random();
    EXPECT_FALSE(topic_lookups::findSiteNodeAt(topics, absent));
    EXPECT_EQ(topic_lookups::topicHolding(topics, absent), nullptr);
}

// A rule on topics (the agent tools' "the topic's map still exists") turns a topic down
// and the search goes on past it; a page's id finds the site node holding it.
TEST(TopicLookups, ATopicRuleTurnsTopicsDownAndTheSearchGoesOnPastThem) {
    const Uuid shared = Uuid::random();
    const Url address = *Url::parse("https://a.example/");
    const Page page(address, "A", std::nullopt, Date::now(), Date::now());
    std::vector<Branch> topics = {
        topic("Map gone", false, {siteNode(shared, false)}),
        topic("Node deleted", false, {siteNode(shared, true)}),
        topic("Kept", false, {siteNode(shared, false)}),
    };
    topics[0].mapId = 9;
    // Every topic gets a copy of the same page with the same id, so the search by page must land
    // on the same topic as the search by node.
    for (auto& t : topics) t.siteNodes[0].pages = {page};
    const topic_lookups::TopicRule mapExists = [](const Branch& t) { return t.mapId != 9; };
    struct Case {
        const char* what;
        bool liveOnly;
        topic_lookups::TopicRule rule;
        std::size_t branch;
    };
    // An empty rule turns nothing down, so topics[0] is found. With mapExists the search moves to
    // topics[1], whose node is deleted but allowed; asking for live nodes as well moves it to
    // topics[2].
    const Case cases[] = {
        {"every topic", false, {}, 0},
        {"topics whose map exists", false, mapExists, 1},
        {"live nodes of topics whose map exists", true, mapExists, 2},
    };
    for (const auto& c : cases) {
        const auto byId = topic_lookups::findSiteNodeAt(topics, shared, c.liveOnly, c.rule);
        ASSERT_TRUE(byId) << c.what;
        EXPECT_EQ(byId->branch, c.branch) << c.what;
        const auto byPage = topic_lookups::findSiteNodeHoldingPage(topics, page.id, c.liveOnly, c.rule);
        ASSERT_TRUE(byPage) << c.what;
        EXPECT_EQ(byPage->branch, c.branch) << c.what;
        EXPECT_EQ(byPage->node, 0u) << c.what;
    }
    // When the rule refuses all topics the answer is empty; the search does not fall back to a
    // refused one.
    const auto none = [](const Branch&) { return false; };
    EXPECT_FALSE(topic_lookups::findSiteNodeAt(topics, shared, false, none));
    EXPECT_FALSE(topic_lookups::findSiteNodeHoldingPage(topics, Uuid::random()));
}

Page pageWithId(const Uuid& id, bool deleted) {
    Page page(*Url::parse("https://a.example/" + id.toString()), "A", std::nullopt, Date::now(), Date::now());
    // Replaces the id the page was built with, so that separate pages can stand as copies of one.
    page.id = id;
    if (deleted) page.deletedAt = Date::now();
    return page;
}

bool samePlace(const topic_lookups::PageAt& a, const topic_lookups::PageAt& b) {
    return a.branch == b.branch && a.node == b.node && a.page == b.page;
}

// Writes each place as branch/node/page with a space after it, the last one included, so expected
// strings must end in a space.
std::string placesText(const std::vector<topic_lookups::PageAt>& places) {
    std::string text;
    for (const auto& at : places)
        text += std::to_string(at.branch) + "/" + std::to_string(at.node) + "/" + std::to_string(at.page) + " ";
    return text;
}

// One page stands in several copies: in a closed topic, in a deleted site node, closed and
// open in a second site node, and under a live node that shares its id with one lacking
// the page. The first-place lookups answer with the first copy their rule lets through;
// the every-copy lookups answer with all of them, in stored order.
TEST(TopicLookups, APageIsFoundAtItsFirstCopyOrAtEveryCopy) {
    const Uuid nodeId = Uuid::random();
    const Uuid otherNode = Uuid::random();
    const Uuid pageId = Uuid::random();
    std::vector<Branch> topics = {
        topic("Closed", true, {siteNode(nodeId, false)}),
        topic("Node deleted, then one without the page", false, {siteNode(nodeId, true), siteNode(nodeId, false)}),
        topic("Live", false, {siteNode(otherNode, false), siteNode(nodeId, false)}),
    };
    // The copies of pageId end up at 0/0/0, 1/0/0, 2/0/0 (closed), 2/0/1 and 2/1/1. Node 1/1 has
    // the searched node id but only a different page.
    topics[0].siteNodes[0].pages = {pageWithId(pageId, false)};
    topics[1].siteNodes[0].pages = {pageWithId(pageId, false)};
    topics[1].siteNodes[1].pages = {pageWithId(Uuid::random(), false)};
    topics[2].siteNodes[0].pages = {pageWithId(pageId, true), pageWithId(pageId, false)};
    topics[2].siteNodes[1].pages = {pageWithId(Uuid::random(), false), pageWithId(pageId, false)};
    const topic_lookups::TopicRule liveTopics = [](const Branch& t) { return t.isLive(); };

    struct Case {
        const char* what;
        std::optional<topic_lookups::PageAt> found;
        topic_lookups::PageAt expected;
    };
    // In the second case the rule refuses topics[0] and the live filter skips node 1/0. Node 1/1
    // matches by id but lacks the page, so the search must go on to 2/1/1; settling on the first
    // matching node and looking for the page only there would find nothing. The lookups run while
    // this table is built, before the loop.
    const Case cases[] = {
        {"first copy under the node", topic_lookups::findPageAt(topics, nodeId, pageId), {0, 0, 0}},
        {"under a live node of a live topic, past the node without it",
         topic_lookups::findPageAt(topics, nodeId, pageId, true, liveTopics), {2, 1, 1}},
        {"first live copy in a live node of a live topic", topic_lookups::findLivePageAt(topics, pageId), {2, 0, 1}},
        {"first copy anywhere", topic_lookups::findPageAt(topics, pageId), {0, 0, 0}},
        {"first closed copy, past the open ones",
         topic_lookups::findPageAt(topics, pageId, [](const Page& page) { return !page.isLive(); }), {2, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.found) << c.what;
        EXPECT_TRUE(samePlace(*c.found, c.expected)) << c.what << ": " << placesText({*c.found});
    }
    EXPECT_FALSE(topic_lookups::findPageAt(topics, otherNode, Uuid::random()));
    EXPECT_FALSE(topic_lookups::findLivePageAt(topics, Uuid::random()));
    // All pages here are titled "A", so the id matches but the condition never does, and the
    // answer is empty.
    EXPECT_FALSE(topic_lookups::findPageAt(topics, pageId, [](const Page& page) { return page.title.empty(); }));

    EXPECT_EQ(placesText(topic_lookups::everyPageAt(topics, pageId)), "0/0/0 1/0/0 2/0/0 2/0/1 2/1/1 ");
    // Naming the node drops 2/0/0 and 2/0/1, which stand under otherNode.
    EXPECT_EQ(placesText(topic_lookups::everyPageAt(topics, nodeId, pageId)), "0/0/0 1/0/0 2/1/1 ");
    EXPECT_TRUE(topic_lookups::everyPageAt(topics, otherNode, Uuid::random()).empty());
    EXPECT_EQ(topic_lookups::pageIndex(topics[2].siteNodes[1], pageId), 1u);
    EXPECT_FALSE(topic_lookups::pageIndex(topics[1].siteNodes[1], pageId));
}

}  // namespace
}  // namespace ombrel::test
