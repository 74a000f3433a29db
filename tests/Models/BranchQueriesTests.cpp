#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Models/Branch.h"
#include "Platform/UnicodeText.h"
#include "Support/LogCapture.h"
#include "Support/TestUrl.h"

using namespace ombrel;

namespace {

using ombrel::test::url;

Date t0() { return Date::fromUnixSeconds(1700000000); }

SiteNode node(const std::string& address, std::optional<Uuid> parent = std::nullopt, Date created = t0()) {
    SiteNode n({Page(url(address), "P", std::nullopt, created)}, created);
    n.parentId = parent;
    return n;
}

std::vector<Uuid> ids(const std::vector<SiteNode>& nodes) {
    std::vector<Uuid> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}

// A, B under A, C under B, D under A.
struct TreeTopic {
    Branch topic{"Tree", 1, 0, 0.0, t0()};
    Uuid a, b, c, d;
    TreeTopic() {
        SiteNode na = node("https://a.example/");
        SiteNode nb = node("https://b.example/", na.id);
        SiteNode nc = node("https://c.example/", nb.id);
        SiteNode nd = node("https://d.example/", na.id);
        a = na.id, b = nb.id, c = nc.id, d = nd.id;
        topic.siteNodes = {na, nb, nc, nd};
    }
    SiteNode& at(std::size_t i) { return topic.siteNodes[i]; }
};

class ClockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Date::setNowProviderForTesting([this] { return clock_; });
    }
    void TearDown() override { Date::setNowProviderForTesting({}); }
    void advance(double seconds) { clock_ = clock_.addingSeconds(seconds); }
    Date clock_ = t0();
    test::LogCapture log_;
};

}  // namespace

TEST(SiteNodeTree, ChildrenDescendantsAndAncestors) {
    TreeTopic t;
    EXPECT_EQ(ids(t.at(0).activeChildren(t.topic)), (std::vector<Uuid>{t.b, t.d}));
    EXPECT_TRUE(t.at(2).activeChildren(t.topic).empty());
    EXPECT_EQ(t.at(0).descendantIds(t.topic, false), (std::unordered_set<Uuid>{t.b, t.c, t.d}));
    EXPECT_EQ(ids(t.at(2).ancestors(t.topic, false)), (std::vector<Uuid>{t.b, t.a}));
    EXPECT_TRUE(t.at(0).ancestors(t.topic, false).empty());

    t.at(1).deletedAt = t0();  // B deleted
    EXPECT_EQ(t.at(0).descendantIds(t.topic, false), (std::unordered_set<Uuid>{t.d}));
    EXPECT_EQ(t.at(0).descendantIds(t.topic, true), (std::unordered_set<Uuid>{t.b, t.c, t.d}));
    EXPECT_TRUE(t.at(2).ancestors(t.topic, false).empty());
    EXPECT_EQ(ids(t.at(2).ancestors(t.topic, true)), (std::vector<Uuid>{t.b, t.a}));

    t.at(2).parentId = Uuid::random();  // a parent outside the topic ends the chain
    EXPECT_TRUE(t.at(2).ancestors(t.topic, true).empty());
}

TEST(SiteNodeTree, WalksEndOnCyclicParentLinks) {
    TreeTopic t;
    t.at(0).parentId = t.c;  // A → C → B → A
    EXPECT_EQ(t.at(0).descendantIds(t.topic, false), (std::unordered_set<Uuid>{t.a, t.b, t.c, t.d}));
    // The chain stops before coming back to where it started.
    EXPECT_EQ(ids(t.at(2).ancestors(t.topic, false)), (std::vector<Uuid>{t.b, t.a}));
    // A loop that does not pass through the start node ends too.
    SiteNode outside = node("https://e.example/", t.c);
    EXPECT_EQ(ids(outside.ancestors(t.topic, false)), (std::vector<Uuid>{t.c, t.b, t.a}));
}

TEST_F(ClockedTest, SiteNodesAtADateFollowCreationAndDeletion) {
    Branch topic("T", 1, 0, 0.0, t0());
    topic.siteNodes = {node("https://a.example/", std::nullopt, t0()), node("https://b.example/", std::nullopt, t0()),
                       node("https://c.example/", std::nullopt, t0().addingSeconds(10))};
    topic.siteNodes[1].deletedAt = t0().addingSeconds(5);
    EXPECT_EQ(topic.siteNodesAt(t0()).size(), 2u);
    EXPECT_EQ(topic.siteNodesAt(t0().addingSeconds(4)).size(), 2u);
    EXPECT_EQ(topic.siteNodesAt(t0().addingSeconds(5)).size(), 1u);
    EXPECT_EQ(ids(topic.siteNodesAt(t0().addingSeconds(10))), (std::vector<Uuid>{topic.siteNodes[0].id, topic.siteNodes[2].id}));
}

TEST_F(ClockedTest, ClosingKeepsEarlierDeletionsAndRestoreStillBringsThemBack) {
    std::vector<Branch> branches;
    Branch open("Open", 1, 0, 0.0, t0());
    open.siteNodes = {node("https://live.example/"), node("https://pruned.example/")};
    open.siteNodes[0].pages.push_back(Page(url("https://live.example/old"), "Old", std::nullopt, t0()));
    open.siteNodes[0].pages[1].deletedAt = t0().addingSeconds(10);  // closed by itself earlier
    open.siteNodes[1].softDelete();                                  // pruned at t0
    Branch alreadyClosed("Closed", 1, 0, 0.0, t0());
    alreadyClosed.deletedAt = t0();
    Branch otherMap("Other", 2, 0, 0.0, t0());
    branches = {open, alreadyClosed, otherMap};

    advance(7 * 24 * 3600);
    EXPECT_EQ(closeOpenBranches(branches, 1), (std::vector<Uuid>{open.id}));
    const Branch& closed = branches[0];
    EXPECT_EQ(closed.deletedAt, clock_);
    EXPECT_EQ(closed.siteNodes[0].deletedAt, clock_);
    EXPECT_EQ(closed.siteNodes[0].pages[0].deletedAt, clock_);
    // Last week's deletions stay last week's on the timeline.
    EXPECT_EQ(closed.siteNodes[0].pages[1].deletedAt, t0().addingSeconds(10));
    EXPECT_EQ(closed.siteNodes[1].deletedAt, t0());
    EXPECT_EQ(closed.siteNodes[1].pages[0].deletedAt, t0());
    EXPECT_EQ(closed.siteNodesAt(t0().addingSeconds(1)).size(), 1u);
    EXPECT_EQ(closed.prunedSiteNodeIdsAtClose, (std::vector<Uuid>{open.siteNodes[1].id}));
    EXPECT_EQ(branches[1], alreadyClosed);
    EXPECT_EQ(branches[2], otherMap);
    EXPECT_TRUE(closeOpenBranches(branches, 1).empty());

    // Restoring the topic brings back both site nodes with the pages each had when it went away.
    const auto restored = closed.siteNodesForRestore();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_TRUE(restored[0].isLive() && restored[1].isLive());
    ASSERT_EQ(restored[0].pages.size(), 1u);
    EXPECT_EQ(restored[0].pages[0].url, url("https://live.example/"));
    ASSERT_EQ(restored[1].pages.size(), 1u);
    EXPECT_TRUE(restored[1].pages[0].isLive());

    // The record that remembers this survives the JSON round trip.
    EXPECT_EQ(Branch::fromJson(closed.toJson()), closed);
}

TEST_F(ClockedTest, RestoreSelectionOfATopicClosedWithoutEarlierPrunes) {
    Branch b("B", 1, 0, 0.0, t0());
    b.siteNodes = {node("https://a.example/"), node("https://b.example/")};
    b.siteNodes[1].deletedAt = t0();  // deleted, but not recorded as pruned before a close
    b.deletedAt = t0().addingSeconds(60);
    EXPECT_EQ(ids(b.siteNodesForRestore()), (std::vector<Uuid>{b.siteNodes[0].id}));
}

TEST(BranchList, RemoveBranchesAndMapsWithAudio) {
    Branch a("A", 1, 0, 0.0, t0()), b("B", 2, 0, 0.0, t0()), c("C", 1, 0, 0.0, t0()), d("D", 3, 0, 0.0, t0());
    c.deletedAt = t0();
    a.siteNodes = {node("https://a.example/")};
    a.siteNodes[0].pages[0].deletedAt = t0();  // a deleted page of a live node still counts
    b.siteNodes = {node("https://b.example/")};
    b.siteNodes[0].deletedAt = t0();  // a deleted node does not
    c.siteNodes = {node("https://c.example/")};
    Branch a2("A2", 1, 0, 0.0, t0());
    a2.siteNodes = {node("https://a2.example/")};
    std::vector<Branch> branches = {a, b, c, d, a2};

    const std::unordered_set<Uuid> playing = {a.siteNodes[0].pages[0].id, b.siteNodes[0].id, c.siteNodes[0].id,
                                              a2.siteNodes[0].id};
    EXPECT_EQ(mapIdsWithAudio(branches, playing), (std::set<std::int64_t>{1}));
    EXPECT_TRUE(mapIdsWithAudio(branches, {}).empty());

    EXPECT_EQ(removeBranches(branches, 1), (std::vector<Uuid>{a.id, c.id, a2.id}));
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].id, b.id);
    EXPECT_EQ(branches[1].id, d.id);
    EXPECT_TRUE(removeBranches(branches, 9).empty());
}

TEST_F(ClockedTest, RebuildSummaryJoinsLiveRootParts) {
    Branch b("Cooking", 1, 0, 0.0, t0());
    SiteNode n1 = node("https://a.example/"), n2 = node("https://b.example/"), empty = node("https://c.example/");
    SiteNode inSub = node("https://d.example/"), gone = node("https://e.example/");
    n1.contentSummary = "A";
    n2.contentSummary = "B";
    inSub.contentSummary = "in a subtopic";
    gone.contentSummary = "deleted";
    gone.deletedAt = t0();
    Subtopic docs("Docs"), named("Named"), nameless(""), nested("Nested", docs.id), emptyNamed("");
    docs.contentSummary = "C";
    nameless.contentSummary = "S";
    nested.contentSummary = "nested";
    inSub.subtopicId = docs.id;
    b.siteNodes = {n1, empty, inSub, gone, n2};
    b.subtopics = {docs, named, nested, nameless, emptyNamed};
    advance(30);
    b.rebuildSummary();
    EXPECT_EQ(b.contentSummary, "A | B | [Docs]: C | [Named] | []: S");
    EXPECT_EQ(b.summaryLastUpdated, clock_);

    // The cut counts user-perceived characters.
    b.siteNodes = {node("https://x.example/")};
    b.siteNodes[0].contentSummary = std::string(2500, 'x');
    b.subtopics.clear();
    b.rebuildSummary();
    EXPECT_EQ(b.contentSummary.size(), 2000u);
    std::string flags;
    for (int i = 0; i < 1100; ++i) flags += "🇫🇷";
    b.siteNodes[0].contentSummary = flags;
    b.rebuildSummary();
    EXPECT_EQ(unicode::characterCount(b.contentSummary), 1100u);
    b.siteNodes[0].contentSummary = flags + flags;
    b.rebuildSummary();
    EXPECT_EQ(unicode::characterCount(b.contentSummary), 2000u);

    Branch bare("Bare", 1, 0, 0.0, t0());
    bare.rebuildSummary();
    EXPECT_EQ(bare.contentSummary, "");
    EXPECT_EQ(bare.summaryLastUpdated, clock_);
}

TEST_F(ClockedTest, TopicValuesAndRestorationCopy) {
    Branch b("Topic", 4, 6, 1.0, t0());
    b.siteNodes = {node("https://a.example/"), node("https://b.example/")};
    b.siteNodes[0].pages.push_back(Page(url("https://a.example/2"), "2", std::nullopt, t0()));
    b.siteNodes[1].deletedAt = t0();
    EXPECT_EQ(b.totalContentCount(), 2);
    EXPECT_FALSE(b.findSiteNode(b.siteNodes[1].id, false));
    EXPECT_TRUE(b.findSiteNode(b.siteNodes[1].id, true));
    b.isPinned = true;
    b.branchStyle = BranchStyle::furry;
    b.deletedAt = t0();
    b.nameLastRefined = t0();
    b.pendingNaming = true;
    advance(100);
    const Branch copy = b.restorationCopy(2.5);
    EXPECT_NE(copy.id, b.id);
    EXPECT_EQ(copy.resurrectedFromBranchId, b.id);
    EXPECT_EQ(copy.angle, 2.5);
    EXPECT_TRUE(copy.siteNodes.empty() && copy.subtopics.empty());
    EXPECT_TRUE(copy.isLive() && copy.isActive && !copy.pendingNaming && !copy.nameLastRefined);
    EXPECT_EQ(copy.createdAt, clock_);
    EXPECT_EQ(copy.mapId, 4);
    EXPECT_EQ(copy.colorIndex, 6);
    EXPECT_TRUE(copy.isPinned);
    EXPECT_EQ(copy.branchStyle, BranchStyle::furry);

    Branch renamedPage = b;
    renamedPage.siteNodes[0].pages[0].title = "changed";
    EXPECT_NE(renamedPage, b);
}

TEST(SubtopicChains, EmptyChainsAsATable) {
    // C holds a live site node; B under C; A under B; D is a second child of B.
    Subtopic c("C"), b("B", c.id), a("A", b.id), d("D", b.id);
    Branch topic("T", 1, 0, 0.0, t0());
    SiteNode inC = node("https://c.example/");
    inC.subtopicId = c.id;
    topic.siteNodes = {inC};
    topic.subtopics = {c, b, a};
    EXPECT_EQ(topic.emptySubtopicChain(a.id), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_TRUE(topic.emptySubtopicChain(std::nullopt).empty());
    EXPECT_TRUE(topic.emptySubtopicChain(Uuid::random()).empty());
    EXPECT_TRUE(topic.emptySubtopicChain(c.id).empty());

    Branch withSibling = topic;
    withSibling.subtopics.push_back(d);
    EXPECT_EQ(withSibling.emptySubtopicChain(a.id), (std::vector<Uuid>{a.id}));

    Branch deletedContent = topic;
    deletedContent.siteNodes[0].deletedAt = t0();
    EXPECT_EQ(deletedContent.emptySubtopicChain(a.id), (std::vector<Uuid>{a.id, b.id, c.id}));
    deletedContent.subtopics[2].deletedAt = t0();
    EXPECT_TRUE(deletedContent.emptySubtopicChain(a.id).empty());

    // Live subtopics whose parent links loop: each has a live child, so the walk ends.
    Branch looped = deletedContent;
    looped.subtopics[2].deletedAt.reset();
    looped.subtopics[0].parentId = a.id;  // C → A → B → C
    EXPECT_TRUE(looped.emptySubtopicChain(a.id).empty());
}

TEST(SubtopicChains, ResolveLiveSubtopic) {
    Subtopic top("Top"), mid("Mid", top.id), leaf("Leaf", mid.id);
    Branch topic("T", 1, 0, 0.0, t0());
    topic.subtopics = {top, mid, leaf};
    EXPECT_EQ(topic.resolveLiveSubtopicId(leaf.id), leaf.id);
    topic.subtopics[2].deletedAt = t0();
    EXPECT_EQ(topic.resolveLiveSubtopicId(leaf.id), mid.id);
    topic.subtopics[1].deletedAt = t0();
    EXPECT_EQ(topic.resolveLiveSubtopicId(leaf.id), top.id);
    topic.subtopics[0].deletedAt = t0();
    EXPECT_FALSE(topic.resolveLiveSubtopicId(leaf.id));
    EXPECT_FALSE(topic.resolveLiveSubtopicId(Uuid::random()));
    EXPECT_FALSE(topic.resolveLiveSubtopicId(std::nullopt));

    // 64 deleted subtopics hide a live one further up.
    Branch deep("Deep", 1, 0, 0.0, t0());
    Subtopic live("Live");
    deep.subtopics.push_back(live);
    Uuid parent = live.id;
    for (int i = 0; i < 64; ++i) {
        Subtopic s("S", parent);
        s.deletedAt = t0();
        deep.subtopics.push_back(s);
        parent = s.id;
    }
    EXPECT_FALSE(deep.resolveLiveSubtopicId(parent));
    EXPECT_EQ(deep.resolveLiveSubtopicId(deep.subtopics[63].id), live.id);
}

TEST(SubtopicChains, AgentNestFoldTarget) {
    Branch topic("T", 1, 0, 0.0, t0());
    SiteNode parent = node("https://example.com/");
    SiteNode first = node("https://docs.example.com/a", parent.id);
    SiteNode second = node("https://docs.example.com/b", parent.id);
    SiteNode grandchild = node("https://deep.example.com/", first.id);
    topic.siteNodes = {parent, first, second, grandchild};
    EXPECT_EQ(topic.agentNestFoldTarget("example.com", parent.id), parent.id);
    EXPECT_EQ(topic.agentNestFoldTarget("docs.example.com", parent.id), first.id);
    EXPECT_FALSE(topic.agentNestFoldTarget("Example.com", parent.id));
    EXPECT_FALSE(topic.agentNestFoldTarget("www.example.com", parent.id));
    EXPECT_FALSE(topic.agentNestFoldTarget("deep.example.com", parent.id));

    Branch files("F", 1, 0, 0.0, t0());
    SiteNode fileParent = node("file:///tmp/a.html");
    files.siteNodes = {fileParent};
    EXPECT_EQ(files.agentNestFoldTarget("filesystem", fileParent.id), fileParent.id);

    topic.siteNodes[0].deletedAt = t0();
    EXPECT_FALSE(topic.agentNestFoldTarget("docs.example.com", parent.id));
}
