/*
 * Tests closing, restoring and resetting topics. Closing writes one date into the topic and its
 * content that is still live, and leaves earlier deletion dates alone. Restoring adds a copy with
 * new ids and leaves the source as it was; what the copy holds depends on whether the source was
 * closed and on how its parts were deleted before. The tests that read the database first flush or
 * run the pending save, since changes in memory reach the rows through it. The last test follows
 * topic names into the log.
 */
#include "Database/DatabaseLoader.h"
#include "Models/GraphPlacement.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <unordered_set>

namespace ombrel::test {
namespace {

using MindmapGraphClose = GraphTest;

/// A topic whose site node N2 was pruned (with its page) and whose page P2 of N1 was
/// closed on its own before the topic closes; subtopic S0 was deleted before, S1 is live.
struct PrunedTopic {
    Uuid topic, n1, n2, p1, p2, p3, s0, s1;
    // Kept so that a test can tell these earlier dates from the one the close writes.
    Date prunedAt, pageClosedAt;
};

PrunedTopic addPrunedTopic(MindmapGraph& graph, std::int64_t mapId = 1) {
    PrunedTopic t;
    SiteNode n1(std::vector<Page>{GraphTest::page("https://a.example/1"), GraphTest::page("https://a.example/2")});
    SiteNode n2 = GraphTest::node("https://b.example/");
    Subtopic s0("Old"), s1("Live");
    // N1 hangs under the live subtopic, which gives a restore a link to carry over into the copy.
    n1.subtopicId = s1.id;
    t.n1 = n1.id;
    t.n2 = n2.id;
    t.p1 = n1.pages[0].id;
    t.p2 = n1.pages[1].id;
    t.p3 = n2.pages[0].id;
    t.s0 = s0.id;
    t.s1 = s1.id;
    t.topic = GraphTest::addBranch(graph, "Topic", {n1, n2}, mapId);
    // The deletions are made on the nodes the graph holds, where indexes 0 and 1 are N1 and N2 in
    // the order they were handed over. softDelete() sets the date itself, so it is read back from
    // the node afterwards.
    GraphTest::editById(graph, t.topic, [&](Branch& b) {
        b.subtopics = {s0, s1};
        b.subtopics[0].deletedAt = Date::now();
        b.siteNodes[0].pages[1].deletedAt = Date::now();
        t.pageClosedAt = *b.siteNodes[0].pages[1].deletedAt;
        b.siteNodes[1].softDelete();
        t.prunedAt = *b.siteNodes[1].deletedAt;
    });
    return t;
}

// The result refers into the given branch and must not outlive it. An unknown id throws, which
// fails the test at once.
const SiteNode& nodeOf(const Branch& branch, const Uuid& id) {
    for (const auto& n : branch.siteNodes)
        if (n.id == id) return n;
    throw std::runtime_error("no such node");
}

TEST_F(MindmapGraphClose, ClosingKeepsEarlierDeletionDatesAndAnnouncesTheTopic) {
    MindmapGraph& graph = makeGraph();
    const PrunedTopic t = addPrunedTopic(graph);
    std::vector<nlohmann::json> notices;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::branchClosed, [&](const platform::Notification& n) { notices.push_back(n.userInfo); });

    graph.closeBranch(t.topic);

    const Branch& closed = byId(graph, t.topic);
    ASSERT_TRUE(closed.deletedAt.has_value());
    const SiteNode& n1 = nodeOf(closed, t.n1);
    // Exactly the topic's own date: a close writes a single moment throughout, so what it took
    // along differs from what was deleted earlier.
    EXPECT_EQ(n1.deletedAt, closed.deletedAt);
    EXPECT_EQ(n1.pages[0].deletedAt, closed.deletedAt);
    EXPECT_EQ(n1.pages[1].deletedAt, t.pageClosedAt);   // closed on its own before
    EXPECT_EQ(nodeOf(closed, t.n2).deletedAt, t.prunedAt);  // pruned before
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (nlohmann::json{{"branchId", t.topic.toString()}}));
    EXPECT_TRUE(graph.hasPendingSave());

    const auto beforeStray = graph.branches();
    graph.closeBranch(Uuid::random());
    EXPECT_EQ(graph.branches(), beforeStray);
    EXPECT_EQ(notices.size(), 1u) << "closing a topic that is not there tells no one";
}

TEST_F(MindmapGraphClose, RestoringBringsBackWhatTheTopicHeldIncludingPrunedSiteNodes) {
    MindmapGraph& graph = makeGraph();
    const PrunedTopic t = addPrunedTopic(graph);
    graph.closeBranch(t.topic);
    // Copied by value, because the restore adds to the list of topics that a reference would point
    // into, and the source is compared with this copy below.
    const Branch closedBefore = byId(graph, t.topic);

    const auto restoredId = graph.restoreBranch(t.topic);
    ASSERT_TRUE(restoredId.has_value());
    const Branch& restored = graph.branches().back();
    EXPECT_EQ(restored.id, *restoredId);
    EXPECT_EQ(restored.resurrectedFromBranchId, t.topic);
    EXPECT_EQ(restored.mapId, 1);
    EXPECT_FALSE(restored.deletedAt.has_value());
    EXPECT_EQ(byId(graph, t.topic), closedBefore);  // the source is left as it was

    ASSERT_EQ(restored.siteNodes.size(), 2u);
    const SiteNode& n1 = restored.siteNodes[0];
    const SiteNode& n2 = restored.siteNodes[1];
    EXPECT_NE(n1.id, t.n1);
    EXPECT_NE(n2.id, t.n2);
    // P2 and P3 were both deleted before the close, yet only P3 returns: it went together with its
    // whole node, while P2 was closed by itself in a live node.
    ASSERT_EQ(n1.pages.size(), 1u);  // the page closed on its own stays out
    EXPECT_EQ(n1.pages[0].url.absoluteString(), "https://a.example/1");
    EXPECT_NE(n1.pages[0].id, t.p1);
    ASSERT_EQ(n2.pages.size(), 1u);  // the pruned node comes back with its page
    EXPECT_NE(n2.pages[0].id, t.p3);
    for (const auto& n : restored.siteNodes) {
        EXPECT_FALSE(n.deletedAt.has_value());
        for (const auto& p : n.pages) EXPECT_FALSE(p.deletedAt.has_value());
    }
    ASSERT_EQ(restored.subtopics.size(), 1u);  // the subtopic deleted before the close stays out
    EXPECT_EQ(restored.subtopics[0].name, "Live");
    // The link has to name the subtopic inside the copy, whatever id that has there.
    EXPECT_EQ(n1.subtopicId, restored.subtopics[0].id);
}

TEST_F(MindmapGraphClose, AfterARestartRestoringStillBringsBackPrunedSiteNodes) {
    {
        MindmapGraph& graph = makeGraph();
        const PrunedTopic t = addPrunedTopic(graph);
        graph.closeBranch(t.topic);
        // Writes the closed topic out now, because the loader below sees only what is in the
        // database.
        graph.flushPendingSave();
    }
    // Drops the first graph, so the reloaded one gets its topics from the database alone. The
    // block above has already ended the reference to it.
    graphs.clear();
    auto snapshot = db::DatabaseLoader(db).loadMindmapGraph(defaults);
    ASSERT_TRUE(snapshot.has_value());
    MindmapGraph& reloaded = makeGraph();
    reloaded.setBranches(snapshot->branches);

    const auto restoredId = reloaded.restoreBranch(reloaded.branches()[0].id);
    ASSERT_TRUE(restoredId.has_value());
    const Branch& restored = byId(reloaded, *restoredId);
    ASSERT_EQ(restored.siteNodes.size(), 2u);
    EXPECT_EQ(restored.siteNodes[1].url().absoluteString(), "https://b.example/");
    EXPECT_EQ(restored.siteNodes[1].pages.size(), 1u);
}

TEST_F(MindmapGraphClose, RestoringALiveTopicCopiesOnlyItsLiveContentAndLeavesItLive) {
    MindmapGraph& graph = makeGraph();
    const PrunedTopic t = addPrunedTopic(graph);
    const auto first = graph.restoreBranch(t.topic);
    const auto second = graph.restoreBranch(t.topic);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(byId(graph, t.topic).deletedAt.has_value());
    const Branch& copy = byId(graph, *first);
    // Unlike after a close, the pruned N2 stays out: the copy of a live topic holds just N1 with
    // P1, and S1.
    ASSERT_EQ(copy.siteNodes.size(), 1u);
    EXPECT_EQ(copy.siteNodes[0].pages.size(), 1u);
    EXPECT_EQ(copy.subtopics.size(), 1u);
    EXPECT_EQ(graph.branches().size(), 3u);

    EXPECT_FALSE(graph.restoreBranch(Uuid::random()).has_value());
}

TEST_F(MindmapGraphClose, ARestoredTopicIsPlacedAmongTheTopicsOfItsOwnMap) {
    MindmapGraph& graph = makeGraph();
    addBranch(graph, "Live in map 2", {node("https://x.example/")}, 2, placement::kPi / 4);
    const Uuid source = addBranch(graph, "Closed in map 2", {node("https://y.example/")}, 2, 1.0);
    graph.closeBranch(source);
    ASSERT_EQ(graph.currentMapId.get(), 1);  // map 1, on show, is empty

    const auto restored = graph.restoreBranch(source);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(byId(graph, *restored).mapId, 2);
    // The live topic of map 2 sits on the slot pi/4, and the restored one gets the opposite slot,
    // -3*pi/4. It is thus placed by its own map, not by the empty map 1, and does not take back
    // its former angle of 1.0.
    EXPECT_NEAR(byId(graph, *restored).angle, -3 * placement::kPi / 4, 1e-12);
}

TEST_F(MindmapGraphClose, ClosingAllOpenTopicsOfAMapLeavesOtherMapsAlone) {
    MindmapGraph& graph = makeGraph();
    const Uuid a = addBranch(graph, "A", {node("https://a.example/")}, 1);
    const Uuid b = addBranch(graph, "B", {node("https://b.example/")}, 2);
    graph.closeAllOpenTopics(1);
    EXPECT_TRUE(byId(graph, a).deletedAt.has_value());
    EXPECT_TRUE(byId(graph, a).siteNodes[0].pages[0].deletedAt.has_value());
    EXPECT_FALSE(byId(graph, b).deletedAt.has_value());

    // Clears the save left by the first close, so that the check for a pending save below speaks
    // only of the second call.
    runSave(graph);
    const auto closedOnce = graph.branches();
    graph.closeAllOpenTopics(1);
    EXPECT_EQ(graph.branches(), closedOnce) << "nothing open is left to close";
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphClose, ResettingTheDefaultMapDeletesItsRowsAndCancelsThePendingSaveFirst) {
    MindmapGraph& graph = makeGraph();
    const Uuid live = addBranch(graph, "Live", {node("https://a.example/")}, 1);
    const Uuid closed = addBranch(graph, "Closed", {node("https://b.example/")}, 1);
    const Uuid other = addBranch(graph, "Other", {node("https://c.example/")}, 2);
    graph.closeBranch(closed);
    graph.flushPendingSave();
    // A closed topic keeps its row, so Live, Closed and Other make three.
    ASSERT_EQ(count("SELECT COUNT(*) FROM branches"), 3);

    // Pending when the reset comes: it would write the removed topic back.
    editById(graph, live, [](Branch& b) { b.name = "Live, renamed"; });
    editById(graph, other, [](Branch& b) { b.name = "Other, renamed"; });
    graph.save();

    // Takes both the live and the closed topic of map 1 out of memory and deletes their rows
    // straight away: the counts below are read before another save has run.
    graph.resetDefaultMap();
    EXPECT_EQ(graph.branches().size(), 1u);
    EXPECT_EQ(graph.branches()[0].id, other);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes"), 1);  // the schema's cascades

    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 1"), 0);
    // Other's new name was waiting in the same pending save, so cancelling that save must not lose
    // the change for good.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'Other, renamed'"), 1);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

// A topic's name comes from its pages' titles (or the AI's reading of them): the graph
// writes it to the detailed log only, whatever it does with the topic.
TEST_F(MindmapGraphClose, TopicNamesReachOnlyTheDetailedLog) {
    MindmapGraph& graph = makeGraph();
    const std::string secret = "Private Page Title 7f3a";
    const Branch made = graph.createNewBranch(secret, GraphTest::node("https://a.example/"));
    const Uuid other = GraphTest::addBranch(graph, "Other " + secret, {GraphTest::node("https://b.example/")});
    // Toggled twice, so that both collapsing and expanding get their chance to log the name.
    graph.toggleCollapsed(made.id);
    graph.toggleCollapsed(made.id);
    graph.mergeBranch(other, made.id);
    // Copied before the close, so that the site nodes handed to resurrectBranch() do not carry the
    // deletion dates the close writes.
    const Branch before = byId(graph, made.id);
    graph.closeBranch(made.id);
    const Branch closed = byId(graph, made.id);  // a copy: the graph grows while it reads it
    graph.resurrectBranch(closed, before.siteNodes, Date::now());

    // Shows first that the name was logged at all; without this, the search of the standard lines
    // would also pass if nothing had been written.
    EXPECT_TRUE(log.contains(secret)) << "the detailed log names the topic";
    for (const auto& line : log.standardLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace ombrel::test
