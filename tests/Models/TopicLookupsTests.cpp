#include "Models/TopicLookups.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

SiteNode siteNode(const Uuid& id, bool deleted) {
    SiteNode node;
    node.id = id;
    if (deleted) node.deletedAt = Date::now();
    return node;
}

Branch topic(const std::string& name, bool closed, std::vector<SiteNode> nodes) {
    Branch branch(name, 1, 0, 0.0);
    branch.siteNodes = std::move(nodes);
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
    const Case nodeCases[] = {{"any site node", false, 0, 1}, {"live site nodes only", true, 2, 1}};
    for (const auto& c : nodeCases) {
        const auto at = topic_lookups::findSiteNodeAt(topics, shared, c.liveOnly);
        ASSERT_TRUE(at) << c.what;
        EXPECT_EQ(at->branch, *c.branch) << c.what;
        EXPECT_EQ(at->node, *c.node) << c.what;
    }
    EXPECT_EQ(topic_lookups::siteNodeIndex(topics[2], other, false), 0u);
    EXPECT_FALSE(topic_lookups::siteNodeIndex(topics[2], other, true));
    EXPECT_EQ(topic_lookups::siteNodeIndex(topics[1], shared, false), 0u);
    EXPECT_FALSE(topic_lookups::siteNodeIndex(topics[1], shared, true));

    EXPECT_EQ(topic_lookups::topicHolding(topics, shared), &topics[0]);
    // Closed topics passed over, a deleted site node still says where it stood.
    EXPECT_EQ(topic_lookups::topicHolding(topics, shared, true), &topics[1]);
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
    for (auto& t : topics) t.siteNodes[0].pages = {page};
    const topic_lookups::TopicRule mapExists = [](const Branch& t) { return t.mapId != 9; };
    struct Case {
        const char* what;
        bool liveOnly;
        topic_lookups::TopicRule rule;
        std::size_t branch;
    };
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
    const auto none = [](const Branch&) { return false; };
    EXPECT_FALSE(topic_lookups::findSiteNodeAt(topics, shared, false, none));
    EXPECT_FALSE(topic_lookups::findSiteNodeHoldingPage(topics, Uuid::random()));
}

}  // namespace
}  // namespace ombrel::test
