/*
 * Exercises moving topics, subtopics and site nodes in a graph and checks three things after a
 * move: the order in memory, the sort index held in the table, and whether a save is pending. The
 * tests first save the graph, so that a later pending flag or traced write can only come from the
 * move under test. Accepted moves are followed by a look at the stored indexes before the ordinary
 * save runs, and several by a reload that must give the same order. Refused moves are run from
 * tables of cases, where graph, writes and pending flag must stay as they were and only some cases
 * log a warning.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphReorder = RestructuringTest;

// ---- Topics -------------------------------------------------------------------------------

TEST_F(MindmapGraphReorder, MovingATopicCountsPositionsAcrossMapsAndStoresEveryIndex) {
    // The last argument is the map. X, in map 2, stands between topics of map 1, so a position
    // counted inside map 1 alone would differ from one counted over the whole list.
    MindmapGraph& graph = makeGraph();
    const Uuid a = addBranch(graph, "A", {node("https://a.example/")}, 1);
    const Uuid x = addBranch(graph, "X", {node("https://x.example/")}, 2);
    const Uuid b = addBranch(graph, "B", {node("https://b.example/")}, 1);
    const Uuid c = addBranch(graph, "C", {node("https://c.example/")}, 1);
    saveAll(graph);

    // The list is a, x, b, c. Taking c out leaves a, x, b with b at position 2, and c goes in
    // there, which pushes b to 3.
    graph.moveBranch(c, b);
    EXPECT_EQ(topicOrder(graph), (std::vector<Uuid>{a, x, c, b}));  // X keeps its place
    // These indexes are read before runSave, so the new values of c and b come from the move
    // itself and not from the save that is still pending.
    EXPECT_EQ(sortIndex("branches", a), 0);
    EXPECT_EQ(sortIndex("branches", x), 1);
    EXPECT_EQ(sortIndex("branches", c), 2);
    EXPECT_EQ(sortIndex("branches", b), 3);
    EXPECT_TRUE(graph.hasPendingSave());
    runSave(graph);

    graph.moveBranch(c, b);  // already just before: the order stays, it is stored again
    EXPECT_EQ(topicOrder(graph), (std::vector<Uuid>{a, x, c, b}));
    EXPECT_TRUE(graph.hasPendingSave());
    runSave(graph);

    graph.moveBranch(a, std::nullopt);  // to the end of the whole list
    // With a taken from the front, x, c and b each slide down one place to 0, 1 and 2, and a gets
    // the last index, 3.
    EXPECT_EQ(topicOrder(graph), (std::vector<Uuid>{x, c, b, a}));
    EXPECT_EQ(sortIndex("branches", a), 3);
    runSave(graph);

    // The stored order is the order found at the next start.
    std::vector<Uuid> loaded;
    // The loader must order by the stored indexes. The topics were created as a, x, b, c, so
    // reading them in order of creation would fail here.
    for (const auto& branch : reload()) loaded.push_back(branch.id);
    EXPECT_EQ(loaded, (std::vector<Uuid>{x, c, b, a}));
}

// A bad moved id is refused silently, while a bad before id is reported with that id in the
// message. A topic named as its own before target counts as a silent no-op.
TEST_F(MindmapGraphReorder, TopicMovesWithIdsThatNameNoLiveTopicOfTheMapChangeNothing) {
    MindmapGraph& graph = makeGraph();
    const Uuid a = addBranch(graph, "A", {node("https://a.example/")}, 1);
    const Uuid b = addBranch(graph, "B", {node("https://b.example/")}, 1);
    const Uuid other = addBranch(graph, "Other", {node("https://o.example/")}, 2);
    const Uuid closed = addBranch(graph, "Closed", {node("https://c.example/")}, 1);
    graph.closeBranch(closed);
    saveAll(graph);
    // Tracing starts after the setup has been saved, so the writes seen below belong to the
    // refused moves alone.
    traceWrites();
    const auto before = topicOrder(graph);
    const Uuid unknown = Uuid::random();

    struct Case {
        const char* name;
        Uuid moved;
        std::optional<Uuid> before;
        const char* logged;  // nullptr: refused without a word
    };
    const Case cases[] = {
        {"unknown topic", unknown, a, nullptr},
        {"closed topic", closed, a, nullptr},
        {"before itself", b, b, nullptr},
        {"before a topic of another map", b, other, "⚠️ moveBranch: Before branch not found in the same map: "},
        {"before a closed topic", b, closed, "⚠️ moveBranch: Before branch not found in the same map: "},
        {"before an unknown topic", b, unknown, "⚠️ moveBranch: Before branch not found in the same map: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines left from the setup or an earlier case would break the check for silence, or
        // satisfy the check for a warning that this case did not log.
        log.clear();
        graph.moveBranch(c.moved, c.before);
        EXPECT_EQ(topicOrder(graph), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_TRUE(takeWrites().empty());
        // Reading through c.before needs a value. Each case with a message has one, so a new case
        // that logs must name a before topic too.
        if (c.logged) {
            EXPECT_TRUE(log.contains(std::string(c.logged) + c.before->toString()));
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

// ---- Subtopics -----------------------------------------------------------------------------

/// Subtopics S1 (with child S1a), S2, S3; site nodes n1 (S1), n2 (S3), n3 (S1a), n4
/// (none), n5 (S2), n6 (S3), in this list order; everything saved.
struct SubtopicSample {
    Uuid topic, s1, s1a, s2, s3, n1, n2, n3, n4, n5, n6;
};

// Leaves the graph with unsaved changes: the caller runs saveAll. That lets a test add one more
// subtopic first and have everything stored together.
SubtopicSample buildSubtopics(MindmapGraph& graph) {
    SubtopicSample ids;
    Subtopic s1("S1");
    Subtopic s1a("S1a", s1.id);
    Subtopic s2("S2");
    Subtopic s3("S3");
    ids.s1 = s1.id;
    ids.s1a = s1a.id;
    ids.s2 = s2.id;
    ids.s3 = s3.id;
    // The nodes of S1's tree, n1 and n3, are parted by n2 of S3, and the node of S2, n5, stands
    // after n2. Node order thus differs from subtopic order, which shows whether a move gathers
    // the tree's nodes into one block.
    std::vector<SiteNode> nodes{RestructuringTest::siteNode({"https://one.example/"}, std::nullopt, s1.id),
                                RestructuringTest::siteNode({"https://two.example/"}, std::nullopt, s3.id),
                                RestructuringTest::siteNode({"https://three.example/"}, std::nullopt, s1a.id),
                                RestructuringTest::siteNode({"https://four.example/"}),
                                RestructuringTest::siteNode({"https://five.example/"}, std::nullopt, s2.id),
                                RestructuringTest::siteNode({"https://six.example/"}, std::nullopt, s3.id)};
    // The ids are picked by position, so a change to the list above must be matched here.
    ids.n1 = nodes[0].id;
    ids.n2 = nodes[1].id;
    ids.n3 = nodes[2].id;
    ids.n4 = nodes[3].id;
    ids.n5 = nodes[4].id;
    ids.n6 = nodes[5].id;
    ids.topic = GraphTest::addBranch(graph, "Topic", nodes);
    // S1a follows its parent in the same flat list. Nesting is held only by parentId, not by the
    // position in the list.
    GraphTest::editById(graph, ids.topic, [&](Branch& b) { b.subtopics = {s1, s1a, s2, s3}; });
    return ids;
}

TEST_F(MindmapGraphReorder, MovingASubtopicCarriesTheSiteNodesOfItsTreeBeforeTheNextFiledSubtopic) {
    MindmapGraph& graph = makeGraph();
    const auto t = buildSubtopics(graph);
    saveAll(graph);
    const Date createdBefore = subtopicOf(graph, t.topic, t.s1).createdAt;

    // The arguments are the moved subtopic, its topic, the new parent and the subtopic to stand
    // before. No parent means the top level.
    graph.reorderSubtopic(t.s1, t.topic, std::nullopt, t.s3);

    // Only S1 itself changes place in the subtopic list: without it the list is s1a, s2, s3, and
    // it goes in before s3. Its child S1a stays at the front although it still belongs to S1.
    EXPECT_EQ(subtopicOrder(graph, t.topic), (std::vector<Uuid>{t.s1a, t.s2, t.s1, t.s3}));
    // S1's tree files n1 and n3: they go, in their own order, before n2 (the first node
    // filed under S3, the next subtopic with filed nodes).
    EXPECT_EQ(nodeOrder(graph, t.topic), (std::vector<Uuid>{t.n1, t.n3, t.n2, t.n4, t.n5, t.n6}));
    // Every node gets an index, also those that stayed in place: n1 is 0, n3 is 1, n2 is 2 and so
    // on to n6 at 5. They are read before any save has run.
    const std::vector<Uuid> stored{t.n1, t.n3, t.n2, t.n4, t.n5, t.n6};
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(sortIndex("site_nodes", stored[i]), static_cast<std::int64_t>(i));
    EXPECT_EQ(nodeOf(graph, t.topic, t.n1).subtopicId, t.s1);  // filing stays
    // A move alters the existing record and must not replace it, so its creation date stays and it
    // is not marked deleted.
    EXPECT_EQ(subtopicOf(graph, t.topic, t.s1).createdAt, createdBefore);
    EXPECT_FALSE(subtopicOf(graph, t.topic, t.s1).deletedAt.has_value());

    // Under S2, at the end of the list: the block goes to the end of the site nodes.
    graph.reorderSubtopic(t.s1, t.topic, t.s2, std::nullopt);
    // Parent and list position are set independently: S1 becomes a child of S2 yet stands after
    // S3, because no before subtopic was given.
    EXPECT_EQ(subtopicOf(graph, t.topic, t.s1).parentId, t.s2);
    EXPECT_EQ(subtopicOrder(graph, t.topic), (std::vector<Uuid>{t.s1a, t.s2, t.s3, t.s1}));
    // Lifting n1 and n3 out of n1, n3, n2, n4, n5, n6 leaves n2, n4, n5, n6, and the pair is
    // appended in its own order.
    EXPECT_EQ(nodeOrder(graph, t.topic), (std::vector<Uuid>{t.n2, t.n4, t.n5, t.n6, t.n1, t.n3}));
    runSave(graph);
    for (const auto& branch : reload())
        if (branch.id == t.topic) {
            EXPECT_EQ(branch.siteNodes.back().id, t.n3);
            const auto s1 = std::find_if(branch.subtopics.begin(), branch.subtopics.end(),
                                         [&](const Subtopic& s) { return s.id == t.s1; });
            // The iterator is read on the next line, so a missing subtopic has to end the test
            // here.
            ASSERT_NE(s1, branch.subtopics.end());
            EXPECT_EQ(s1->parentId, t.s2);
        }
}

TEST_F(MindmapGraphReorder, ASubtopicWhoseTreeFilesNoSiteNodeLeavesTheStoredOrderAlone) {
    MindmapGraph& graph = makeGraph();
    const auto t = buildSubtopics(graph);
    // No site node names this subtopic and it has no children, so there is no block of nodes to
    // carry along.
    Subtopic empty("Empty");
    editById(graph, t.topic, [&](Branch& b) { b.subtopics.push_back(empty); });
    saveAll(graph);
    const auto nodesBefore = nodeOrder(graph, t.topic);

    graph.reorderSubtopic(empty.id, t.topic, std::nullopt, t.s1);
    EXPECT_EQ(subtopicOrder(graph, t.topic).front(), empty.id);
    EXPECT_EQ(nodeOrder(graph, t.topic), nodesBefore);
    // A plain save leaves the index of a site node unset. It is still unset after the move, which
    // shows that no node order was written for a move that shifts no node.
    EXPECT_FALSE(sortIndex("site_nodes", t.n1).has_value());
    // The new order of the subtopics themselves still has to be saved.
    EXPECT_TRUE(graph.hasPendingSave());
}

// A bad moved id and a loop are refused silently here; a parent or before subtopic that is unknown
// or deleted is logged.
TEST_F(MindmapGraphReorder, SubtopicMovesThatWouldLoopOrNameNoLiveSubtopicChangeNothing) {
    MindmapGraph& graph = makeGraph();
    const auto t = buildSubtopics(graph);
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    editById(graph, t.topic, [&](Branch& b) { b.subtopics.push_back(gone); });
    saveAll(graph);
    traceWrites();
    // A copy of the whole topic is kept, so the comparison also catches a changed parent, filing
    // or date and not just a changed order.
    const Branch before = byId(graph, t.topic);
    const Uuid unknown = Uuid::random();

    struct Case {
        const char* name;
        Uuid moved;
        std::optional<Uuid> parent;
        std::optional<Uuid> before;
        // A std::string is used because the messages contain ids made at run time. An empty one
        // means that nothing may be logged.
        std::string logged;
    };
    // The first case is the loop: S1a has S1 as its parent, so S1 under S1a would leave both
    // without a way up to the top level.
    const Case cases[] = {
        {"under its own child", t.s1, t.s1a, std::nullopt, ""},
        {"under itself", t.s1, t.s1, std::nullopt, ""},
        {"before itself", t.s2, std::nullopt, t.s2, ""},
        {"a deleted subtopic", gone.id, std::nullopt, std::nullopt, ""},
        {"an unknown subtopic", unknown, std::nullopt, std::nullopt, ""},
        {"under an unknown parent", t.s2, unknown, std::nullopt,
         "⚠️ reorderSubtopic: Parent subtopic not found: " + unknown.toString()},
        {"under a deleted parent", t.s2, gone.id, std::nullopt,
         "⚠️ reorderSubtopic: Parent subtopic not found: " + gone.id.toString()},
        {"before an unknown subtopic", t.s2, std::nullopt, unknown,
         "⚠️ reorderSubtopic: Before subtopic not found: " + unknown.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        graph.reorderSubtopic(c.moved, t.topic, c.parent, c.before);
        EXPECT_EQ(byId(graph, t.topic), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_TRUE(takeWrites().empty());
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// ---- Site nodes inside their topic ------------------------------------------------------------

TEST_F(MindmapGraphReorder, MovingASiteNodeFilesItsWholeSubtreeAndLandsAfterTheLastLiveNodeThere) {
    // Both subtopics get a live and a deleted node, since deleted nodes are treated in two ways:
    // they follow a moved parent, but do not count when the landing place is sought.
    MindmapGraph& graph = makeGraph();
    Subtopic from("From");
    Subtopic to("To");
    SiteNode moved = siteNode({"https://moved.example/"}, std::nullopt, from.id);
    SiteNode child = siteNode({"https://child.example/"}, moved.id, from.id);
    SiteNode deletedChild = siteNode({"https://gone.example/"}, moved.id, from.id);
    deletedChild.softDelete();
    SiteNode inTo = siteNode({"https://in-to.example/"}, std::nullopt, to.id);
    SiteNode deletedInTo = siteNode({"https://old-to.example/"}, std::nullopt, to.id);
    deletedInTo.softDelete();
    SiteNode loose = siteNode({"https://loose.example/"});
    const Uuid topic = addBranch(graph, "T", {moved, child, deletedChild, inTo, loose, deletedInTo});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {from, to}; });
    saveAll(graph);
    // A node made a moment ago and not saved yet.
    SiteNode fresh = siteNode({"https://fresh.example/"});
    // Added after saveAll, so this node has no row yet. Updating an index alone would match
    // nothing for it, which is why its row must be written before the order is stored.
    editById(graph, topic, [&](Branch& b) { b.siteNodes.push_back(fresh); });

    // The arguments after the topic are subtopic, parent and before node. Without moved the list
    // is child, deletedChild, inTo, loose, deletedInTo, fresh. The last live node of "To" is inTo
    // at position 2, so moved lands at 3.
    graph.reorderSiteNode(moved.id, topic, to.id, inTo.id, std::nullopt);

    // Right after the last live node filed in "To" (the deleted one standing later does
    // not count); descendants keep their places but follow into the subtopic.
    EXPECT_EQ(nodeOrder(graph, topic),
              (std::vector<Uuid>{child.id, deletedChild.id, inTo.id, moved.id, loose.id, deletedInTo.id, fresh.id}));
    EXPECT_EQ(nodeOf(graph, topic, moved.id).parentId, inTo.id);
    // The deleted child is refiled as well, so no node of the subtree is left naming "From".
    for (const Uuid& id : {moved.id, child.id, deletedChild.id}) EXPECT_EQ(nodeOf(graph, topic, id).subtopicId, to.id);
    EXPECT_EQ(nodeOf(graph, topic, child.id).parentId, moved.id);
    // The order is stored at once, the unsaved node's row first.
    EXPECT_EQ(sortIndex("site_nodes", moved.id), 3);
    EXPECT_EQ(sortIndex("site_nodes", fresh.id), 6);
    // "From" is left without live content.
    EXPECT_TRUE(subtopicOf(graph, topic, from.id).deletedAt.has_value());
    // No date of the moved records changed.
    EXPECT_EQ(nodeOf(graph, topic, moved.id).timestamp, moved.timestamp);
    EXPECT_FALSE(nodeOf(graph, topic, moved.id).deletedAt.has_value());

    // Before a named node; to no subtopic.
    graph.reorderSiteNode(loose.id, topic, std::nullopt, std::nullopt, child.id);
    // The named node child stood first, so loose takes position 0.
    EXPECT_EQ(nodeOrder(graph, topic).front(), loose.id);
    runSave(graph);
    for (const auto& branch : reload()) {
        if (branch.id == topic) {
            EXPECT_EQ(branch.siteNodes.front().id, loose.id);
        }
    }
}

// Unlike with subtopics, the loop through a descendant is logged here, while a node placed under
// itself is still refused silently.
TEST_F(MindmapGraphReorder, SiteNodeMovesThatWouldLoopOrNameNoLiveRecordChangeNothing) {
    MindmapGraph& graph = makeGraph();
    SiteNode root = siteNode({"https://root.example/"});
    SiteNode child = siteNode({"https://child.example/"}, root.id);
    SiteNode grandchild = siteNode({"https://grand.example/"}, child.id);
    SiteNode gone = siteNode({"https://gone.example/"});
    gone.softDelete();
    Subtopic deletedSubtopic("Old");
    deletedSubtopic.deletedAt = Date::now();
    const Uuid topic = addBranch(graph, "T", {root, child, grandchild, gone});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {deletedSubtopic}; });
    saveAll(graph);
    traceWrites();
    const Branch before = byId(graph, topic);
    const Uuid unknown = Uuid::random();
    // The messages share this prefix, so each case spells out only what follows it.
    const std::string op = "⚠️ reorderSiteNode: ";

    struct Case {
        const char* name;
        Uuid moved;
        std::optional<Uuid> subtopic, parent, before;
        std::string logged;
    };
    // In the first case the path up from grandchild goes through child to root, the node being
    // moved, so the new link would close a circle.
    const Case cases[] = {
        {"under its grandchild", root.id, std::nullopt, grandchild.id, std::nullopt,
         op + "refused cycle (target parent " + grandchild.id.toString() + " is a descendant of moved " +
             root.id.toString() + ")"},
        {"under itself", root.id, std::nullopt, root.id, std::nullopt, ""},
        {"before itself", root.id, std::nullopt, std::nullopt, root.id, ""},
        {"a deleted node", gone.id, std::nullopt, std::nullopt, std::nullopt, ""},
        {"an unknown node", unknown, std::nullopt, std::nullopt, std::nullopt, ""},
        {"into a deleted subtopic", child.id, deletedSubtopic.id, std::nullopt, std::nullopt,
         op + "Target subtopic not found: " + deletedSubtopic.id.toString()},
        {"under a deleted node", child.id, std::nullopt, gone.id, std::nullopt,
         op + "Parent site node not found: " + gone.id.toString()},
        {"before an unknown node", child.id, std::nullopt, std::nullopt, unknown,
         op + "Before site node not found: " + unknown.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        graph.reorderSiteNode(c.moved, topic, c.subtopic, c.parent, c.before);
        EXPECT_EQ(byId(graph, topic), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_TRUE(takeWrites().empty());
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// The two moves differ in what they do to the links: going to the top changes the place only,
// going to the end of the top level also clears parent and subtopic.
TEST_F(MindmapGraphReorder, ToTheTopMovesTheNodeAloneAndToTheEndDetachesItsSubtree) {
    MindmapGraph& graph = makeGraph();
    Subtopic sub("Sub");
    SiteNode first = siteNode({"https://first.example/"});
    SiteNode parent = siteNode({"https://parent.example/"}, std::nullopt, sub.id);
    SiteNode child = siteNode({"https://child.example/"}, parent.id, sub.id);
    SiteNode last = siteNode({"https://last.example/"});
    const Uuid topic = addBranch(graph, "T", {first, parent, child, last});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {sub}; });
    saveAll(graph);

    graph.moveSiteNodeToTop(child.id, topic);
    // From first, parent, child, last only child is lifted to the front. It now stands before its
    // own parent, which the list order permits.
    EXPECT_EQ(nodeOrder(graph, topic), (std::vector<Uuid>{child.id, first.id, parent.id, last.id}));
    EXPECT_EQ(nodeOf(graph, topic, child.id).parentId, parent.id);  // keeps its parent
    EXPECT_EQ(sortIndex("site_nodes", child.id), 0);
    EXPECT_EQ(sortIndex("site_nodes", last.id), 3);

    graph.moveSiteNodeToEndOfTopLevel(parent.id, topic);
    EXPECT_EQ(nodeOrder(graph, topic), (std::vector<Uuid>{child.id, first.id, last.id, parent.id}));
    EXPECT_FALSE(nodeOf(graph, topic, parent.id).parentId.has_value());
    EXPECT_FALSE(nodeOf(graph, topic, parent.id).subtopicId.has_value());
    // The child did not move in the list, but it follows its parent out of the subtopic and keeps
    // its parent link.
    EXPECT_FALSE(nodeOf(graph, topic, child.id).subtopicId.has_value());
    EXPECT_EQ(nodeOf(graph, topic, child.id).parentId, parent.id);
    EXPECT_EQ(sortIndex("site_nodes", parent.id), 3);
    // Parent and child were the only nodes filed in "Sub", so it is emptied and marked deleted by
    // the same move.
    EXPECT_TRUE(subtopicOf(graph, topic, sub.id).deletedAt.has_value());

    // The two moves above left a save pending. It has to be run first, or the check after the
    // unknown ids could not tell whether they asked for one.
    runSave(graph);
    traceWrites();
    log.clear();
    const Uuid unknown = Uuid::random();
    graph.moveSiteNodeToTop(unknown, topic);
    graph.moveSiteNodeToEndOfTopLevel(unknown, topic);
    EXPECT_FALSE(graph.hasPendingSave());
    EXPECT_TRUE(takeWrites().empty());
}

}  // namespace
}  // namespace ombrel::test
