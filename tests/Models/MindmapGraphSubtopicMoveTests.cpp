/*
 * Tests three ways of taking a subtopic elsewhere: merging it into a sibling, moving it to another
 * topic, and turning it into a topic of its own. In each, live content is copied under new ids and
 * the originals stay behind with a deletion date, so a view as of an earlier moment still shows
 * the old layout. The tests build records locally, hand them to the graph, note a time or copy the
 * branches, make the call, then look records up again by id. Refused calls must leave the branches
 * equal, no save pending and exactly the expected log.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphSubtopicMove = RestructuringTest;

// After a merge or move the original and its copy share a name, so the deletion date has to tell
// them apart: live = true accepts a record without one, live = false a record with one. The result
// refers into branch, so it lasts only as long as that list is left unchanged. A missing subtopic
// throws and so fails the test.
const Subtopic& subtopicNamed(const Branch& branch, const std::string& name, bool live = true) {
    for (const auto& s : branch.subtopics)
        if (s.name == name && s.deletedAt.has_value() != live) return s;
    throw std::runtime_error("no subtopic " + name);
}

// Finds the copy rather than its original: both have the same address, but the original carries a
// deletion date after the call and is skipped.
const SiteNode& liveNodeAt(const Branch& branch, const std::string& url) {
    for (const auto& n : branch.siteNodes)
        if (!n.deletedAt && n.url().absoluteString() == url) return n;
    throw std::runtime_error("no live site node at " + url);
}

// Reduces records to their ids in list order, so a comparison checks membership and order without
// tripping over fields such as the deletion date, which the call changes.
std::vector<Uuid> ids(const std::vector<Subtopic>& list) {
    std::vector<Uuid> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}

// ---- Merging ----------------------------------------------------------------------------------

TEST_F(MindmapGraphSubtopicMove, MergingMovesTheSourcesLiveContentUnderTheTargetAsCopies) {
    MindmapGraph& graph = makeGraph();
    Subtopic src("Src");
    Subtopic tgt("Tgt");
    Subtopic child("Child", src.id);
    // This child and the node nd below are deleted before the merge. They show that only live
    // content is copied and that earlier deletion dates are not overwritten.
    Subtopic deletedChild("Old child", src.id);
    deletedChild.deletedAt = Date::now();
    SiteNode n1 = siteNode({"https://n1.example/"}, std::nullopt, src.id);
    // n2 hangs under n1 and both are filed in the source, which gives the merge a small tree to
    // flatten.
    SiteNode n2 = siteNode({"https://n2.example/"}, n1.id, src.id);
    SiteNode nc = siteNode({"https://nc.example/"}, std::nullopt, child.id);
    SiteNode nd = siteNode({"https://nd.example/"}, std::nullopt, src.id);
    nd.softDelete();
    const Uuid topic = addBranch(graph, "T", {n1, n2, nc, nd});
    // The nodes already name these subtopics by id. That works because the ids are fixed when the
    // local records are built, before the graph holds either of them.
    editById(graph, topic, [&](Branch& b) { b.subtopics = {src, tgt, child, deletedChild}; });
    // Gives the original page a web view, so that the later check for an unbound copy has
    // something to catch.
    graph.bindWebView(Uuid::random(), n1.pages[0].id, n1.id);
    saveAll(graph);
    // Taken after the whole setup and before the merge: dates set by the setup are not later than
    // this, and dates set by the merge must be strictly later.
    const Date before = Date::now();

    graph.mergeSubtopic(src.id, tgt.id, topic);
    const Branch& branch = byId(graph, topic);
    const SiteNode& n1Copy = liveNodeAt(branch, "https://n1.example/");
    const SiteNode& n2Copy = liveNodeAt(branch, "https://n2.example/");
    EXPECT_EQ(n1Copy.subtopicId, tgt.id);
    EXPECT_EQ(n2Copy.subtopicId, tgt.id);
    EXPECT_FALSE(n2Copy.parentId.has_value());  // a tree inside the source comes out flat
    EXPECT_FALSE(n1Copy.pages[0].boundWebViewId.has_value());
    // Two records are now named Child, the deleted original and the copy. The copy needs its own
    // id and must hang under the target, and the copy of nc must point at that new id, not at the
    // old child.
    const Subtopic& childCopy = subtopicNamed(branch, "Child");
    EXPECT_NE(childCopy.id, child.id);
    EXPECT_EQ(childCopy.parentId, tgt.id);
    EXPECT_EQ(liveNodeAt(branch, "https://nc.example/").subtopicId, childCopy.id);

    // The source is still found under its old id, because merging dates the record and does not
    // erase it.
    const Subtopic& merged = subtopicOf(graph, topic, src.id);
    ASSERT_TRUE(merged.deletedAt.has_value());
    EXPECT_GT(*merged.deletedAt, before);
    for (const Uuid& id : {n1.id, n2.id, nc.id}) EXPECT_TRUE(nodeOf(graph, topic, id).deletedAt.has_value());
    // nd keeps the date from the setup and still names the deleted source, so the history of what
    // was filed there stays readable.
    EXPECT_EQ(nodeOf(graph, topic, nd.id).deletedAt, nd.deletedAt);
    EXPECT_EQ(nodeOf(graph, topic, nd.id).subtopicId, src.id);
    EXPECT_EQ(subtopicOf(graph, topic, deletedChild.id).deletedAt, deletedChild.deletedAt);
    EXPECT_FALSE(subtopicOf(graph, topic, tgt.id).deletedAt.has_value());

    // As of before the merge: the source with its content, none of the copies.
    EXPECT_EQ(ids(graph.subtopicsAt(before, branch)), (std::vector<Uuid>{src.id, tgt.id, child.id}));
    // nd is absent from this list because it was deleted before the chosen moment, and the copies
    // are absent because they came after it. That leaves n1, n2 and nc in stored order.
    std::vector<Uuid> nodesThen;
    for (const auto& node : branch.siteNodesAt(before)) nodesThen.push_back(node.id);
    EXPECT_EQ(nodesThen, (std::vector<Uuid>{n1.id, n2.id, nc.id}));
}

TEST_F(MindmapGraphSubtopicMove, AnEmptySourceIsMergedByDeletingItAlone) {
    MindmapGraph& graph = makeGraph();
    Subtopic src("Src");
    Subtopic tgt("Tgt");
    // The one node is filed in the target, so the source has nothing to copy and the node count
    // must still be 1 after the merge.
    const Uuid topic = addBranch(graph, "T", {siteNode({"https://t.example/"}, std::nullopt, tgt.id)});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {src, tgt}; });
    graph.mergeSubtopic(src.id, tgt.id, topic);
    EXPECT_TRUE(subtopicOf(graph, topic, src.id).deletedAt.has_value());
    EXPECT_EQ(byId(graph, topic).siteNodes.size(), 1u);
}

// Each case breaks one precondition of a merge: a known open topic, a live source, a live target
// other than the source, and the same parent for both.
TEST_F(MindmapGraphSubtopicMove, SubtopicMergesThatAreNotBetweenTwoLiveSiblingsAreRefused) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A");
    Subtopic b("B");
    Subtopic nested("Nested", a.id);
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    const Uuid topic = addBranch(graph, "T", {siteNode({"https://x.example/"}, std::nullopt, a.id)});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {a, b, nested, gone}; });
    // Both subtopics of the closed topic are live siblings, so the closed topic is the one reason
    // left to refuse the merge.
    Subtopic closedSub("Closed sub");
    Subtopic closedSub2("Closed sub 2");
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    editById(graph, closed, [&](Branch& br) { br.subtopics = {closedSub, closedSub2}; });
    graph.closeBranch(closed);
    // Saving first means that a pending save seen in the loop can only come from the call that
    // should have been refused.
    saveAll(graph);
    // A full copy, not a reference, so it keeps the old state for the comparison even if a call
    // did change the graph.
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ mergeSubtopic: ";
    struct Case {
        Uuid source, target, topic;
        std::string logged;
    };
    // A deleted source and an unknown source are logged differently, while a deleted and an
    // unknown target share one message. In the last case nested lies under a and b lies at the top
    // level, so their parents differ.
    const Case cases[] = {
        {a.id, b.id, unknown, op + "Branch not found: " + unknown.toString()},
        {closedSub.id, closedSub2.id, closed, op + "Branch is closed: " + closed.toString()},
        {unknown, b.id, topic, op + "Source subtopic not found: " + unknown.toString()},
        {gone.id, b.id, topic, op + "Source subtopic is deleted: " + gone.id.toString()},
        {a.id, a.id, topic, op + "Cannot merge a subtopic into itself: " + a.id.toString()},
        {a.id, gone.id, topic, op + "Target subtopic not found or deleted: " + gone.id.toString()},
        {a.id, unknown, topic, op + "Target subtopic not found or deleted: " + unknown.toString()},
        {nested.id, b.id, topic, op + "Subtopics don't have the same parent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // Emptied for each case, since the log is compared as a whole and lines from an earlier
        // case would break the match.
        log.clear();
        graph.mergeSubtopic(c.source, c.target, c.topic);
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.logged}));
    }
}

// ---- To another topic --------------------------------------------------------------------------

/// Source S: P > M > {M1 > M1a, Mdel (deleted) > Mx}; nodes a (M, with a closed page),
/// b (M1, under a), c (M1a, under x), x (P), z (unfiled, under a), gone (M, deleted).
/// Destination D: subtopics Q1, Q2.
struct SubtreeSample {
    // Ids only. The graph keeps the records, and the tests look them up again after the move to
    // see their new state.
    Uuid s, d, p, m, m1, m1a, mdel, mx, q1, q2, a, b, c, x, z, gone, aLive, aClosed;
};

// Builds both topics and returns the ids. The tree mixes live and deleted records, and filed and
// unfiled nodes, so that one move meets the different reasons for a record to go along or stay
// behind.
SubtreeSample buildSubtree(MindmapGraph& graph) {
    SubtreeSample t;
    Subtopic p("P"), m("M"), m1("M1"), m1a("M1a"), mdel("Mdel"), mx("Mx"), q1("Q1"), q2("Q2");
    m.parentId = p.id;
    m1.parentId = m.id;
    m1a.parentId = m1.id;
    mdel.parentId = m.id;
    mdel.deletedAt = Date::now();
    // Mx has no deletion date of its own. It is cut off from the live tree only by its deleted
    // parent, so a walk that tested each subtopic alone would wrongly take it along.
    mx.parentId = mdel.id;
    SiteNode a = RestructuringTest::siteNode({"https://a.example/1", "https://a.example/2"}, std::nullopt, m.id);
    // The node stays live with one page open and one closed, so its copy should carry a single
    // page.
    a.pages[1].deletedAt = Date::now();
    SiteNode x = RestructuringTest::siteNode({"https://x.example/"}, std::nullopt, p.id);
    SiteNode b = RestructuringTest::siteNode({"https://b.example/"}, a.id, m1.id);
    // c is filed inside the moved tree while its parent x is filed in P, outside it. The copy of c
    // therefore cannot keep a parent.
    SiteNode c = RestructuringTest::siteNode({"https://c.example/"}, x.id, m1a.id);
    SiteNode z = RestructuringTest::siteNode({"https://z.example/"}, a.id);
    SiteNode gone = RestructuringTest::siteNode({"https://gone.example/"}, std::nullopt, m.id);
    gone.softDelete();
    // The order matters to the test below, which reads gone as siteNodes[5].
    t.s = GraphTest::addBranch(graph, "S", {a, x, b, c, z, gone});
    t.d = GraphTest::addBranch(graph, "D", {RestructuringTest::siteNode({"https://d.example/"}, std::nullopt, q1.id)});
    GraphTest::editById(graph, t.s, [&](Branch& br) { br.subtopics = {p, m, m1, m1a, mdel, mx}; });
    GraphTest::editById(graph, t.d, [&](Branch& br) { br.subtopics = {q1, q2}; });
    t.p = p.id, t.m = m.id, t.m1 = m1.id, t.m1a = m1a.id, t.mdel = mdel.id, t.mx = mx.id, t.q1 = q1.id, t.q2 = q2.id;
    t.a = a.id, t.b = b.id, t.c = c.id, t.x = x.id, t.z = z.id, t.gone = gone.id;
    t.aLive = a.pages[0].id;
    t.aClosed = a.pages[1].id;
    return t;
}

TEST_F(MindmapGraphSubtopicMove, MovingASubtopicCopiesItsLiveSubtreeIntoTheDestinationWithRemaps) {
    MindmapGraph& graph = makeGraph();
    const SubtreeSample t = buildSubtree(graph);
    saveAll(graph);
    const Date before = Date::now();
    // Copies of the topic and of the date, taken before the move, so they still show the old state
    // afterwards.
    const auto pastSource = byId(graph, t.s);
    const auto pastMdel = subtopicOf(graph, t.s, t.mdel).deletedAt;

    // The last two arguments are the new parent, Q1, and the subtopic to be placed before, Q2.
    const auto result = graph.moveSubtopicToBranch(t.m, t.s, t.d, t.q1, t.q2);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->subtopicIdRemap.size(), 3u);  // M, M1, M1a; Mx under the deleted Mdel stays
    EXPECT_EQ(result->siteNodeIdRemap.size(), 3u);  // a, b, c; z is not filed in the tree
    EXPECT_EQ(result->pageIdRemap.size(), 3u);      // live pages only
    EXPECT_FALSE(result->pageIdRemap.count(t.aClosed));

    // The remaps lead from an old id to the id of its copy, which is how a caller can follow a
    // record into the destination.
    const Uuid m2 = result->subtopicIdRemap.at(t.m);
    const Uuid m12 = result->subtopicIdRemap.at(t.m1);
    const Uuid m1a2 = result->subtopicIdRemap.at(t.m1a);
    // Q2 only sets the place in the list, since it is a top-level subtopic while the copy of M
    // goes under Q1. From Q1, Q2 the list becomes Q1, M, Q2, and the copies of M1 and M1a follow
    // at the end.
    EXPECT_EQ(subtopicOrder(graph, t.d), (std::vector<Uuid>{t.q1, m2, t.q2, m12, m1a2}));
    EXPECT_EQ(subtopicOf(graph, t.d, m2).parentId, t.q1);
    EXPECT_EQ(subtopicOf(graph, t.d, m12).parentId, m2);
    EXPECT_EQ(subtopicOf(graph, t.d, m1a2).parentId, m12);
    EXPECT_GT(subtopicOf(graph, t.d, m2).createdAt, before);

    const Uuid a2 = result->siteNodeIdRemap.at(t.a);
    const Uuid b2 = result->siteNodeIdRemap.at(t.b);
    const Uuid c2 = result->siteNodeIdRemap.at(t.c);
    EXPECT_EQ(nodeOf(graph, t.d, a2).subtopicId, m2);
    EXPECT_EQ(nodeOf(graph, t.d, b2).subtopicId, m12);
    // A parent link survives when both ends move: b lay under a, so its copy lies under the copy
    // of a.
    EXPECT_EQ(nodeOf(graph, t.d, b2).parentId, a2);
    EXPECT_FALSE(nodeOf(graph, t.d, c2).parentId.has_value());  // its parent x did not move
    EXPECT_EQ(nodeOf(graph, t.d, a2).pages[0].id, result->pageIdRemap.at(t.aLive));

    for (const Uuid& id : {t.m, t.m1, t.m1a}) EXPECT_TRUE(subtopicOf(graph, t.s, id).deletedAt.has_value());
    for (const Uuid& id : {t.a, t.b, t.c}) EXPECT_TRUE(nodeOf(graph, t.s, id).deletedAt.has_value());
    EXPECT_FALSE(subtopicOf(graph, t.s, t.mx).deletedAt.has_value());
    EXPECT_EQ(subtopicOf(graph, t.s, t.mdel).deletedAt, pastMdel);
    // z hangs under a but is not filed in any subtopic, so the move leaves it live and still
    // naming a, although a itself is now deleted.
    EXPECT_FALSE(nodeOf(graph, t.s, t.z).deletedAt.has_value());
    EXPECT_EQ(nodeOf(graph, t.s, t.z).parentId, t.a);
    // Index 5 is gone, the last node given to the source topic. Its earlier deletion date must not
    // be replaced by that of the move.
    EXPECT_EQ(nodeOf(graph, t.s, t.gone).deletedAt, pastSource.siteNodes[5].deletedAt);
    EXPECT_FALSE(subtopicOf(graph, t.s, t.p).deletedAt.has_value());  // x is still filed in it
    EXPECT_GT(byId(graph, t.d).lastInteractedAt, before);

    // As of before the move: the subtree in the source, nothing new in the destination.
    EXPECT_EQ(ids(graph.subtopicsAt(before, byId(graph, t.s))), ids(graph.subtopicsAt(before, pastSource)));
    // The copies are in the destination list by now but were created after this moment, so only
    // Q1, Q2 and the node first put there may show.
    EXPECT_EQ(ids(graph.subtopicsAt(before, byId(graph, t.d))), (std::vector<Uuid>{t.q1, t.q2}));
    EXPECT_EQ(byId(graph, t.d).siteNodesAt(before).size(), 1u);
}

TEST_F(MindmapGraphSubtopicMove, MovingALoneSubtopicToTheTopLevelCleansUpTheParentsItLeavesEmpty) {
    MindmapGraph& graph = makeGraph();
    Subtopic outer("Outer");
    Subtopic inner("Inner", outer.id);
    Subtopic lone("Lone", inner.id);
    // The unfiled node keeps the source topic from being empty, so the clean-up concerns the
    // subtopics alone.
    const Uuid s = addBranch(graph, "S", {siteNode({"https://s.example/"})});
    const Uuid d = addBranch(graph, "D", {siteNode({"https://d.example/"})});
    editById(graph, s, [&](Branch& b) { b.subtopics = {outer, inner, lone}; });

    // With neither a parent nor a subtopic to go before, the copy lands at the top level and at
    // the end of the list.
    const auto result = graph.moveSubtopicToBranch(lone.id, s, d, std::nullopt, std::nullopt);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->subtopicIdRemap.size(), 1u);
    EXPECT_TRUE(result->siteNodeIdRemap.empty());
    EXPECT_TRUE(result->pageIdRemap.empty());
    EXPECT_EQ(byId(graph, d).subtopics.back().id, result->subtopicIdRemap.at(lone.id));
    EXPECT_FALSE(byId(graph, d).subtopics.back().parentId.has_value());
    // Clean-up climbs: once Lone has left, Inner holds nothing live and is deleted, and that in
    // turn empties Outer.
    EXPECT_TRUE(subtopicOf(graph, s, inner.id).deletedAt.has_value());
    EXPECT_TRUE(subtopicOf(graph, s, outer.id).deletedAt.has_value());
}

TEST_F(MindmapGraphSubtopicMove, SubtopicMovesWithIdsThatNameNoLiveRecordAreRefused) {
    MindmapGraph& graph = makeGraph();
    const SubtreeSample t = buildSubtree(graph);
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    graph.closeBranch(closed);
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ moveSubtopicToBranch: ";
    struct Case {
        // The trace uses a name here because a move within the same topic logs nothing, so its
        // text could not identify the case.
        const char* name;
        Uuid subtopic, from, to;
        std::optional<Uuid> parent, beforeId;
        std::string logged;
    };
    // Ids are looked up in the topic they should belong to. Q1 is live but not in the source, and
    // P is live but not in the destination, so both are refused as not found.
    const Case cases[] = {
        {"same topic", t.m, t.s, t.s, std::nullopt, std::nullopt, ""},
        {"unknown source", t.m, unknown, t.d, std::nullopt, std::nullopt, op + "Source branch not found: " + unknown.toString()},
        {"unknown destination", t.m, t.s, unknown, std::nullopt, std::nullopt,
         op + "Destination branch not found: " + unknown.toString()},
        {"closed destination", t.m, t.s, closed, std::nullopt, std::nullopt,
         op + "Destination branch is closed: " + closed.toString()},
        {"deleted subtopic", t.mdel, t.s, t.d, std::nullopt, std::nullopt,
         op + "Subtopic not found or deleted: " + t.mdel.toString()},
        {"subtopic of the destination", t.q1, t.s, t.d, std::nullopt, std::nullopt,
         op + "Subtopic not found or deleted: " + t.q1.toString()},
        {"parent in the source", t.m, t.s, t.d, t.p, std::nullopt, op + "Parent subtopic not found: " + t.p.toString()},
        {"before an unknown subtopic", t.m, t.s, t.d, std::nullopt, unknown,
         op + "Before subtopic not found: " + unknown.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_FALSE(graph.moveSubtopicToBranch(c.subtopic, c.from, c.to, c.parent, c.beforeId).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        // A move to the same topic is also refused, but silently: it returns no result and leaves
        // the log empty.
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(log.lines(), (std::vector<std::string>{c.logged}));
        }
    }
}

// ---- Into a new topic ------------------------------------------------------------------------------

TEST_F(MindmapGraphSubtopicMove, ASubtopicBecomesATopicOfTheMapOnShowTakingItsPlace) {
    MindmapGraph& graph = makeGraph();
    Subtopic p("P"), m("M"), n1("N1"), n2("N2");
    m.parentId = p.id;
    n1.parentId = m.id;
    n2.parentId = n1.id;
    SiteNode d = siteNode({"https://d.example/"}, std::nullopt, m.id);
    SiteNode e = siteNode({"https://e.example/"}, d.id, n1.id);
    SiteNode f = siteNode({"https://f.example/"}, std::nullopt, n2.id);
    SiteNode keep = siteNode({"https://keep.example/"});
    // The source is added with 2 as its last argument, yet the new topic must report mapId 1. The
    // unfiled node keep is there to show that content outside M is not taken along.
    const Uuid s = addBranch(graph, "S", {d, e, f, keep}, 2);
    editById(graph, s, [&](Branch& b) { b.subtopics = {p, m, n1, n2}; });
    std::optional<Branch> announced;
    // Copies the topic at the moment of the announcement. The copy is still without nodes, which
    // shows that the callback runs before the content is filled in.
    graph.onBranchCreated = [&](const Branch& b) { announced = b; };
    saveAll(graph);
    const Date before = Date::now();

    const auto made = graph.moveSubtopicToNewTopic(m.id, s);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "M");
    EXPECT_EQ(made->mapId, 1);
    EXPECT_EQ(graph.branches().back().id, made->id);
    ASSERT_TRUE(announced.has_value());
    EXPECT_TRUE(announced->siteNodes.empty());
    EXPECT_GT(made->createdAt, before);

    const Subtopic& n1Copy = subtopicNamed(*made, "N1");
    const Subtopic& n2Copy = subtopicNamed(*made, "N2");
    // M turns into the topic itself and gets no subtopic record there. N1 moves up to the top
    // level, and N2 stays under it.
    EXPECT_EQ(made->subtopics.size(), 2u);
    EXPECT_FALSE(n1Copy.parentId.has_value());
    EXPECT_EQ(n2Copy.parentId, n1Copy.id);
    ASSERT_EQ(made->siteNodes.size(), 3u);
    const SiteNode& dCopy = made->siteNodes[0];
    EXPECT_EQ(dCopy.url().absoluteString(), "https://d.example/");
    // d was filed directly in M, so in the new topic it is in no subtopic. e keeps both its links,
    // to the copies of N1 and d.
    EXPECT_FALSE(dCopy.subtopicId.has_value());
    EXPECT_EQ(made->siteNodes[1].subtopicId, n1Copy.id);
    EXPECT_EQ(made->siteNodes[1].parentId, dCopy.id);
    EXPECT_EQ(made->siteNodes[2].subtopicId, n2Copy.id);

    for (const Uuid& id : {m.id, n1.id, n2.id}) EXPECT_TRUE(subtopicOf(graph, s, id).deletedAt.has_value());
    for (const Uuid& id : {d.id, e.id, f.id}) EXPECT_TRUE(nodeOf(graph, s, id).deletedAt.has_value());
    EXPECT_FALSE(subtopicOf(graph, s, p.id).deletedAt.has_value());  // no clean-up here
    EXPECT_TRUE(graph.branchesAt(before).size() == 1u);  // the new topic did not exist then

    // Reading the saved state back must give two topics, the source and the new one.
    runSave(graph);
    EXPECT_EQ(reload().size(), 2u);
}

TEST_F(MindmapGraphSubtopicMove, LiftingOutAnEmptySubtopicMakesAnEmptyTopicAndRefusalsChangeNothing) {
    MindmapGraph& graph = makeGraph();
    Subtopic empty("Empty");
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    const Uuid s = addBranch(graph, "S", {siteNode({"https://s.example/"})});
    editById(graph, s, [&](Branch& b) { b.subtopics = {empty, gone}; });
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    Subtopic inClosed("In closed");
    editById(graph, closed, [&](Branch& b) { b.subtopics = {inClosed}; });
    graph.closeBranch(closed);
    saveAll(graph);
    // Serves twice: as the state each refused call must leave untouched, and for the final count,
    // which can expect exactly one more topic because the refusals added none.
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ moveSubtopicToNewTopic: ";
    struct Case {
        Uuid subtopic, topic;
        std::string logged;
    };
    const Case cases[] = {
        {empty.id, unknown, op + "Branch not found: " + unknown.toString()},
        {inClosed.id, closed, op + "Branch is closed: " + closed.toString()},
        {unknown, s, op + "Subtopic not found: " + unknown.toString()},
        {gone.id, s, op + "Subtopic is deleted: " + gone.id.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        log.clear();
        EXPECT_FALSE(graph.moveSubtopicToNewTopic(c.subtopic, c.topic).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.logged}));
    }

    // The subtopic from the first refused case now succeeds with a valid topic. With nothing in it
    // the new topic is empty, but it is still made.
    const auto made = graph.moveSubtopicToNewTopic(empty.id, s);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->siteNodes.empty());
    EXPECT_TRUE(made->subtopics.empty());
    EXPECT_TRUE(subtopicOf(graph, s, empty.id).deletedAt.has_value());
    EXPECT_EQ(graph.branches().size(), before.size() + 1);
}

}  // namespace
}  // namespace ombrel::test
