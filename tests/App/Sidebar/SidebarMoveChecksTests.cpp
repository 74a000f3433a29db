/*
 * Checks move requests from the sidebar against plain in-memory branches, with no graph or
 * database behind them. SetUp fills the shared vector through addTopic, which hands back only ids,
 * and the tests put requests together from those ids. Refused requests mostly differ from an
 * accepted one by a single id, so a wrong answer points at one rule.
 */
#include "App/Sidebar/MoveRequests.h"
#include "Models/Branch.h"

#include <gtest/gtest.h>

namespace ombrel::sidebar {
namespace {

/// Two live topics of map 1 and one of map 2, each with a live and a deleted node and
/// a live and a deleted subtopic.
struct MoveChecks : ::testing::Test {
    std::vector<Branch> branches;
    struct Ids {
        Uuid topic, node, deadNode, sub, deadSub;
    } here, there, foreign;

    // Returns ids rather than references because a later push_back may move the stored branches.
    // The nodes and subtopics are not linked to each other, so a request is judged by which topic
    // holds a record.
    Ids addTopic(std::int64_t mapId) {
        Branch b;
        b.id = Uuid::random();
        b.mapId = mapId;
        SiteNode live, dead;
        live.id = Uuid::random();
        dead.id = Uuid::random();
        dead.deletedAt = Date::now();
        Subtopic sub, deadSub;
        sub.id = Uuid::random();
        deadSub.id = Uuid::random();
        deadSub.deletedAt = Date::now();
        b.siteNodes = {live, dead};
        b.subtopics = {sub, deadSub};
        branches.push_back(b);
        return {b.id, live.id, dead.id, sub.id, deadSub.id};
    }
    // The order matters: here lands in branches[0], which a later test deletes by index.
    void SetUp() override {
        here = addTopic(1);
        there = addTopic(1);
        foreign = addTopic(2);
    }
};

TEST_F(MoveChecks, SiteNodeMovesNamingOnlyLiveRecordsOfTheMapOnShowPass) {
    const Uuid unknown = Uuid::random();
    struct Case {
        SiteNodeMoveRequest request;
        bool passes;
        const char* why;
    };
    // A request reads: site node, claimed topic, destination topic, then optional subtopic, parent
    // and sibling. The first row uses there.node as both parent and sibling, so that combination
    // must pass.
    const Case cases[] = {
        {{here.node, here.topic, there.topic, there.sub, there.node, there.node}, true, "every id live and local"},
        {{here.node, here.topic, here.topic, {}, {}, {}}, true, "inside one topic"},
        {{unknown, here.topic, there.topic, {}, {}, {}}, false, "unknown site node"},
        {{here.deadNode, here.topic, there.topic, {}, {}, {}}, false, "deleted site node"},
        {{here.node, there.topic, there.topic, {}, {}, {}}, false, "the node is not in its claimed topic"},
        {{here.node, here.topic, unknown, {}, {}, {}}, false, "unknown destination topic"},
        {{here.node, here.topic, foreign.topic, {}, {}, {}}, false, "a topic of another map"},
        {{foreign.node, foreign.topic, here.topic, {}, {}, {}}, false, "a node from another map"},
        {{here.node, here.topic, there.topic, there.deadSub, {}, {}}, false, "a deleted subtopic"},
        {{here.node, here.topic, there.topic, here.sub, {}, {}}, false, "a subtopic of the source topic"},
        {{here.node, here.topic, there.topic, {}, unknown, {}}, false, "an unknown parent"},
        {{here.node, here.topic, there.topic, {}, {}, there.deadNode}, false, "a deleted sibling"},
    };
    for (const auto& c : cases) EXPECT_EQ(checkedMove(branches, 1, c.request).has_value(), c.passes) << c.why;
    EXPECT_TRUE(checkedMove(branches, 1, AppendSiteNodeRequest{here.node, here.topic, there.topic}));
    EXPECT_FALSE(checkedMove(branches, 1, AppendSiteNodeRequest{here.node, here.topic, foreign.topic}));
}

TEST_F(MoveChecks, SubtopicMovesAndTopicIdsAreCheckedTheSameWay) {
    EXPECT_TRUE(checkedMove(branches, 1, SubtopicMoveRequest{here.sub, here.topic, there.topic, there.sub, {}}));
    EXPECT_FALSE(checkedMove(branches, 1, SubtopicMoveRequest{here.deadSub, here.topic, there.topic, {}, {}}));
    EXPECT_FALSE(checkedMove(branches, 1, SubtopicMoveRequest{here.sub, here.topic, there.topic, {}, there.deadSub}));
    EXPECT_FALSE(checkedMove(branches, 1, SubtopicMoveRequest{here.sub, here.topic, foreign.topic, {}, {}}));
    EXPECT_TRUE(isListedBranchOfMap(branches, 1, here.topic));
    EXPECT_FALSE(isListedBranchOfMap(branches, 1, foreign.topic));
    // The same query succeeded just above, so the deletion date alone turns the answer to false.
    branches[0].deletedAt = Date::now();
    EXPECT_FALSE(isListedBranchOfMap(branches, 1, here.topic));
}

}  // namespace
}  // namespace ombrel::sidebar
