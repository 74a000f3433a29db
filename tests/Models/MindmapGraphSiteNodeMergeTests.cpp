/*
 * Runs in-place changes to the site nodes of one topic against a real database: folding one node
 * into another, deleting a node alone or with its subtree, asking for live children and writing
 * the expand state. A test builds plain node values, hands copies of them to addBranch and then
 * reads the graph by id, so the local values keep showing the state before the operation. Stored
 * rows are queried directly to tell what is written at once from what waits for the debounced
 * save, which runSave triggers. saveAll comes before such checks, so that the rows exist and no
 * save is pending.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphSiteNodeMerge = RestructuringTest;

// ---- Merging two site nodes --------------------------------------------------------------------

/// Topic with target T (pages /a and /t) and source S (pages /a pinned, /b bound to a
/// web view, /c closed) and a child K of S; everything saved.
struct MergeSample {
    Uuid topic, target, source, child, webView;
    // Value copies of the local pages, which do not see later changes in the graph. They supply
    // the ids and dates from before the merge.
    Page tA, tT, sA, sB, sC;
};

MergeSample buildMerge(MindmapGraph& graph) {
    MergeSample m;
    SiteNode target = RestructuringTest::siteNode({"https://site.example/a", "https://site.example/t"});
    SiteNode source = RestructuringTest::siteNode({"https://site.example/a", "https://site.example/b", "https://site.example/c"});
    // A fixed past time, so that a pin taken over from the source can be told from one set during
    // the merge.
    source.pages[0].pinnedAt = Date::fromUnixSeconds(1'650'000'000);
    // Closed before the merge: this page gets no copy and no mapping entry, and it must keep this
    // date when its node is deleted.
    source.pages[2].deletedAt = Date::now();
    SiteNode child = RestructuringTest::siteNode({"https://child.example/"}, source.id);
    m.topic = GraphTest::addBranch(graph, "T", {target, source, child});
    m.target = target.id;
    m.source = source.id;
    m.child = child.id;
    m.tA = target.pages[0];
    m.tT = target.pages[1];
    m.sA = source.pages[0];
    m.sB = source.pages[1];
    m.sC = source.pages[2];
    m.webView = Uuid::random();
    // The binding finds the page through the graph by id, so the topic has to be added first.
    graph.bindWebView(m.webView, m.sB.id, m.source);
    return m;
}

TEST_F(MindmapGraphSiteNodeMerge, MergingFoldsTheSourceInAndStoresTheCopiesWithItsDeletionAtOnce) {
    MindmapGraph& graph = makeGraph();
    const MergeSample m = buildMerge(graph);
    saveAll(graph);
    // Taken after the sample's dates and before the merge, so pagesAt(before) gives the target
    // just before the fold.
    const Date before = Date::now();

    // The last argument asks for the source's anchor page to be pinned. It is false here, so the
    // pin checked below can only come from the source's /a.
    const auto mapping = graph.mergeSiteNode(m.source, m.target, m.topic, false);
    ASSERT_TRUE(mapping.has_value());
    const SiteNode& target = nodeOf(graph, m.topic, m.target);
    // Source page /a has a twin in the target and folds into it, /b is new, and /c is closed and
    // skipped: 2 + 1 = 3, with the copy at the end.
    ASSERT_EQ(target.pages.size(), 3u);
    const Page& copyB = target.pages[2];
    // A page with a twin maps to the twin, one without maps to its copy. Comparing the whole map
    // also proves that the closed /c has no entry.
    EXPECT_EQ(*mapping, (std::unordered_map<Uuid, Uuid>{{m.sA.id, m.tA.id}, {m.sB.id, copyB.id}}));
    EXPECT_EQ(copyB.url, m.sB.url);
    EXPECT_EQ(copyB.boundWebViewId, m.webView);  // the web view follows its page
    EXPECT_EQ(target.pages[0].pinnedAt, Date::fromUnixSeconds(1'650'000'000));  // the twin takes the pin
    // This holds because the copy is dated by the merge. With the timestamp of a page that existed
    // earlier it would show up in the past and the count would be 3.
    EXPECT_EQ(target.pagesAt(before).size(), 2u);  // the target as it stood before is unchanged

    const SiteNode& source = nodeOf(graph, m.topic, m.source);
    EXPECT_TRUE(source.deletedAt.has_value());
    for (const auto& page : source.pages) {
        EXPECT_TRUE(page.deletedAt.has_value());
        // The source's page has to let go of the web view, otherwise two pages would claim the
        // same one.
        EXPECT_FALSE(page.boundWebViewId.has_value());
    }
    // /c was closed before the merge. Stamping the node's deletion date over it would change what
    // earlier states show.
    EXPECT_EQ(source.pages[2].deletedAt, m.sC.deletedAt);
    // Children are not moved to the target by a merge. They keep naming the deleted source as
    // their parent.
    EXPECT_EQ(nodeOf(graph, m.topic, m.child).parentId, m.source);

    // Before the debounced save runs: the copy, the pinned twin and the source's deletion are stored.
    EXPECT_EQ(storedSiteNodeOfPage(copyB.id), m.target);
    // The helper gives the text NULL for an unset date, so inequality means that a date is stored.
    EXPECT_NE(storedDeletedAt("site_nodes", m.source), "NULL");
    EXPECT_NE(storedDeletedAt("pages", m.sB.id), "NULL");
    auto pinned = db.prepare("SELECT pinned_at FROM pages WHERE id = ?");
    pinned.bind(m.tA.id);
    ASSERT_TRUE(pinned.step().isRow());
    EXPECT_TRUE(pinned.string(0).has_value());
    // The immediate write comes on top of the ordinary save and does not replace it.
    EXPECT_TRUE(graph.hasPendingSave());
}

TEST_F(MindmapGraphSiteNodeMerge, AMergeThatCannotBeStoredWholeStoresNothing) {
    MindmapGraph& graph = makeGraph();
    const MergeSample m = buildMerge(graph);
    saveAll(graph);
    // The source's row refuses to change: the copy written before it in the same
    // transaction must go too.
    db.execute("CREATE TEMP TRIGGER refuse_source BEFORE UPDATE ON main.site_nodes WHEN NEW.id = '" +
               m.source.toString() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const auto mapping = graph.mergeSiteNode(m.source, m.target, m.topic, false);
    // The mapping describes the merge in memory, which succeeds whatever happens to the write.
    ASSERT_TRUE(mapping.has_value());
    const Uuid copyId = mapping->at(m.sB.id);
    // Without this wait the next two checks could run before the write was even tried, and pass
    // for the wrong reason.
    graph.waitForSaveWorker();  // the store writes on its own thread
    EXPECT_FALSE(storedSiteNodeOfPage(copyId).has_value());
    EXPECT_EQ(storedDeletedAt("site_nodes", m.source), "NULL");

    // The trigger has to go first, because the debounced save updates the same row and would be
    // refused again.
    db.execute("DROP TRIGGER refuse_source");
    runSave(graph);  // the debounced save still brings everything in
    EXPECT_EQ(storedSiteNodeOfPage(copyId), m.target);
    EXPECT_NE(storedDeletedAt("site_nodes", m.source), "NULL");
}

TEST_F(MindmapGraphSiteNodeMerge, TheStoredAnchorIsPinnedWhenAskedAndAnEmptySourceIsStillDeleted) {
    MindmapGraph& graph = makeGraph();
    SiteNode target = siteNode({"https://x.example/1"});
    SiteNode source = siteNode({"https://x.example/2", "https://x.example/3"});
    source.pages[0].lastVisitedAt = Date::fromUnixSeconds(1'800'000'000);
    source.lastViewedPageId = Uuid::random();  // names no page: the page visited last is the anchor
    SiteNode empty = siteNode({"https://x.example/4"});
    // The page is closed but the node is live: there is nothing to copy, yet the node itself must
    // still be deleted.
    empty.pages[0].deletedAt = Date::now();
    const Uuid topic = addBranch(graph, "T", {target, source, empty});

    const auto mapping = graph.mergeSiteNode(source.id, target.id, topic, true);
    ASSERT_TRUE(mapping.has_value());
    // Index 0 is the target's own page. The copies follow in source order, so the anchor's copy is
    // at 1 and the other at 2.
    const SiteNode& merged = nodeOf(graph, topic, target.id);
    const Page& anchorCopy = merged.pages[1];
    EXPECT_EQ(mapping->at(source.pages[0].id), anchorCopy.id);
    EXPECT_TRUE(anchorCopy.pinnedAt.has_value());
    // The flag pins the anchor alone, not whatever else was merged with it.
    EXPECT_FALSE(merged.pages[2].pinnedAt.has_value());

    // An empty map means that the merge was done with nothing to copy. A refused merge returns no
    // value instead, so callers must keep the two apart.
    const auto none = graph.mergeSiteNode(empty.id, target.id, topic, true);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(nodeOf(graph, topic, empty.id).deletedAt.has_value());
    EXPECT_EQ(nodeOf(graph, topic, target.id).pages.size(), 3u);
}

TEST_F(MindmapGraphSiteNodeMerge, MergesOfMissingOrDeletedNodesChangeNothing) {
    MindmapGraph& graph = makeGraph();
    const MergeSample m = buildMerge(graph);
    SiteNode gone = siteNode({"https://site.example/gone"});
    gone.softDelete();
    editById(graph, m.topic, [&](Branch& b) { b.siteNodes.push_back(gone); });
    // Building the sample leaves a save pending. It has to be flushed here, or the hasPendingSave
    // check in the loop would fail from the start.
    saveAll(graph);
    traceWrites();
    log.clear();
    // A copy by value, so the comparisons are against the state before the first attempt.
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    struct Case {
        const char* name;
        Uuid source, target, topic;
    };
    // The first row uses one live node for both roles. In the others a single id names nothing or
    // a deleted node while the remaining two are valid, so that id alone must cause the refusal.
    const Case cases[] = {
        {"into itself", m.source, m.source, m.topic},  {"missing source", unknown, m.target, m.topic},
        {"deleted source", gone.id, m.target, m.topic}, {"missing target", m.source, unknown, m.topic},
        {"deleted target", m.source, gone.id, m.topic}, {"missing topic", m.source, m.target, unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(graph.mergeSiteNode(c.source, c.target, c.topic, true).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_TRUE(takeWrites().empty());
        // These refusals are silent, so a caller learns of them from the empty result and not from
        // the log.
        EXPECT_TRUE(log.lines().empty());
    }
}

// ---- Pruning ---------------------------------------------------------------------------------

TEST_F(MindmapGraphSiteNodeMerge, PruningANodeAloneLiftsItsLiveChildrenAndKeepsEarlierDeletions) {
    MindmapGraph& graph = makeGraph();
    Subtopic sub("Sub");
    Subtopic own("Own");
    SiteNode grand = siteNode({"https://grand.example/"});
    // The pruned node sits between grand and three children and is filed in sub, so both its
    // parent and its subtopic can be passed down.
    SiteNode pruned = siteNode({"https://pruned.example/1", "https://pruned.example/2"}, grand.id, sub.id);
    pruned.pages[1].deletedAt = Date::now();
    SiteNode plainChild = siteNode({"https://plain.example/"}, pruned.id);
    SiteNode filedChild = siteNode({"https://filed.example/"}, pruned.id, own.id);
    SiteNode deletedChild = siteNode({"https://gone.example/"}, pruned.id);
    deletedChild.softDelete();
    const Uuid topic = addBranch(graph, "T", {grand, pruned, plainChild, filedChild, deletedChild});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {sub, own}; });

    graph.pruneSiteNode(pruned.id, false);
    const SiteNode& gone = nodeOf(graph, topic, pruned.id);
    ASSERT_TRUE(gone.deletedAt.has_value());
    // The node and its live page get the very same date, while the page closed earlier keeps its
    // own.
    EXPECT_EQ(gone.pages[0].deletedAt, gone.deletedAt);
    EXPECT_EQ(gone.pages[1].deletedAt, pruned.pages[1].deletedAt);
    // A lifted child takes the pruned node's parent. Having no subtopic of its own it also takes
    // the pruned node's, while filedChild keeps the one it has.
    EXPECT_EQ(nodeOf(graph, topic, plainChild.id).parentId, grand.id);
    EXPECT_EQ(nodeOf(graph, topic, plainChild.id).subtopicId, sub.id);
    EXPECT_EQ(nodeOf(graph, topic, filedChild.id).subtopicId, own.id);
    // A child deleted earlier is not lifted, so its record still shows where it hung.
    EXPECT_EQ(nodeOf(graph, topic, deletedChild.id).parentId, pruned.id);
    EXPECT_FALSE(byId(graph, topic).deletedAt.has_value());
    EXPECT_TRUE(graph.hasPendingSave());

    // A root's children become roots.
    graph.pruneSiteNode(grand.id, false);
    EXPECT_FALSE(nodeOf(graph, topic, plainChild.id).parentId.has_value());
}

TEST_F(MindmapGraphSiteNodeMerge, PruningASubtreeReachesBelowDeletedNodesAndClosesAnEmptiedTopicOnce) {
    MindmapGraph& graph = makeGraph();
    SiteNode root = siteNode({"https://root.example/"});
    SiteNode middle = siteNode({"https://middle.example/"}, root.id);
    // Leaves a live node below a deleted one. A walk that stopped at deleted nodes would miss it.
    middle.softDelete();
    SiteNode below = siteNode({"https://below.example/"}, middle.id);
    const Uuid topic = addBranch(graph, "T", {root, middle, below});

    graph.pruneSiteNode(root.id, true);
    EXPECT_EQ(nodeOf(graph, topic, middle.id).deletedAt, middle.deletedAt);
    EXPECT_TRUE(nodeOf(graph, topic, below.id).deletedAt.has_value());
    // A date later than middle's shows that the prune stamped this node itself and did not take
    // over the date of its deleted parent.
    EXPECT_GT(*nodeOf(graph, topic, below.id).deletedAt, *middle.deletedAt);
    ASSERT_TRUE(byId(graph, topic).deletedAt.has_value());
    // The strict comparison means the topic and the node are dated by separate clock readings, the
    // topic's being the earlier.
    EXPECT_LT(*byId(graph, topic).deletedAt, *nodeOf(graph, topic, root.id).deletedAt);  // the prune time

    // A live node left in a closed topic: pruning it keeps the topic's own date.
    SiteNode straggler = siteNode({"https://straggler.example/"});
    editById(graph, topic, [&](Branch& b) { b.siteNodes.push_back(straggler); });
    const auto closedAt = byId(graph, topic).deletedAt;
    graph.pruneSiteNode(straggler.id, false);
    EXPECT_EQ(byId(graph, topic).deletedAt, closedAt);

    // An id that only a deleted node has: nothing happens.
    runSave(graph);
    log.clear();
    const auto before = graph.branches();
    graph.pruneSiteNode(middle.id, true);
    EXPECT_EQ(graph.branches(), before);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphSiteNodeMerge, HasChildrenCountsOnlyLiveChildrenOfLiveNodesInLiveTopics) {
    MindmapGraph& graph = makeGraph();
    SiteNode parent = siteNode({"https://p.example/"});
    SiteNode child = siteNode({"https://c.example/"}, parent.id);
    SiteNode onlyDeletedChildren = siteNode({"https://o.example/"});
    SiteNode deletedChild = siteNode({"https://d.example/"}, onlyDeletedChildren.id);
    deletedChild.softDelete();
    SiteNode deletedParent = siteNode({"https://dp.example/"});
    deletedParent.softDelete();
    // The child is live, so the false answer for its parent must come from the parent's own
    // deletion.
    SiteNode childOfDeleted = siteNode({"https://cd.example/"}, deletedParent.id);
    addBranch(graph, "T", {parent, child, onlyDeletedChildren, deletedChild, deletedParent, childOfDeleted});
    SiteNode inClosed = siteNode({"https://closed.example/"});
    SiteNode closedChild = siteNode({"https://closed-child.example/"}, inClosed.id);
    const Uuid closed = addBranch(graph, "Closed", {inClosed, closedChild});
    // Sets the topic's date and nothing else. Both nodes inside stay live, so the topic's state
    // alone decides the answer.
    editById(graph, closed, [](Branch& b) { b.deletedAt = Date::now(); });

    EXPECT_TRUE(graph.siteNodeHasChildren(parent.id));
    EXPECT_FALSE(graph.siteNodeHasChildren(onlyDeletedChildren.id));
    EXPECT_FALSE(graph.siteNodeHasChildren(deletedParent.id));
    EXPECT_FALSE(graph.siteNodeHasChildren(inClosed.id));
    EXPECT_FALSE(graph.siteNodeHasChildren(Uuid::random()));
}

TEST_F(MindmapGraphSiteNodeMerge, PersistingExpandStateWritesTheTopicAndOnlyTheNamedRowsOfIt) {
    MindmapGraph& graph = makeGraph();
    Subtopic mine("Mine");
    SiteNode node = siteNode({"https://n.example/"});
    SiteNode other = siteNode({"https://o.example/"});
    const Uuid topic = addBranch(graph, "T", {node, other});
    Subtopic foreign("Foreign");
    const Uuid elsewhere = addBranch(graph, "E", {siteNode({"https://e.example/"})});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {mine}; });
    editById(graph, elsewhere, [&](Branch& b) { b.subtopics = {foreign}; });
    saveAll(graph);
    // The flags change in memory after the save and stay unsaved, so a row written without being
    // named would show up in the trace or in the stored value.
    editById(graph, topic, [&](Branch& b) {
        b.isCollapsed = true;
        b.subtopics[0].isCollapsed = true;
        b.siteNodes[0].isCollapsed = true;
        b.siteNodes[1].isCollapsed = true;
    });
    traceWrites();

    graph.persistExpandState(byId(graph, topic), {}, {});
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"branches", "update", topic.toString()}}));
    // foreign belongs to topic E. An id that the given topic does not hold is passed over and must
    // not cause a write.
    graph.persistExpandState(byId(graph, topic), {mine.id, foreign.id}, {node.id});
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"branches", "update", topic.toString()},
                                              {"subtopics", "update", mine.id.toString()},
                                              {"site_nodes", "update", node.id.toString()}}));
    // The query gives one row with one number, so the helper returns the flag itself: 1 for the
    // named node, 0 for the one changed only in memory.
    EXPECT_EQ(count("SELECT is_collapsed FROM site_nodes WHERE id = '" + node.id.toString() + "'"), 1);
    EXPECT_EQ(count("SELECT is_collapsed FROM site_nodes WHERE id = '" + other.id.toString() + "'"), 0);

    // The topic's row is written before those of subtopics and nodes, so refusing it shows that
    // nothing after it is tried.
    db.execute("CREATE TEMP TRIGGER refuse_topic BEFORE UPDATE ON main.branches BEGIN SELECT RAISE(ABORT, 'no'); END");
    graph.persistExpandState(byId(graph, topic), {mine.id}, {node.id});
    graph.waitForSaveWorker();
    EXPECT_TRUE(takeWrites().empty());  // the first failure stops the rest
}

}  // namespace
}  // namespace ombrel::test
