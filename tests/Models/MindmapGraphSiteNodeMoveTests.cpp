/*
 * Runs the moves that carry live content elsewhere: a subtree or a single page to another topic, a
 * site node into a new topic, and a site node into a subtopic. Site nodes move by copying: live
 * nodes get fresh ids, the originals are deleted in place so that earlier states still read the
 * same, and the result maps old ids to new ones. A page moved alone keeps its id and changes its
 * owner, with no copy left behind. The refusal tests compare the whole graph with a snapshot taken
 * before the call and look at the log.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphSiteNodeMove = RestructuringTest;

// ---- To another topic -------------------------------------------------------------------------

/// Source topic S: root R (in subtopic "Sub", a pinned page bound to a web view and a
/// page closed earlier) with live child C (whose last viewed page is set) and
/// grandchild G, a child D deleted earlier, and an unrelated node O. Target topic T:
/// nodes t1, t2, t3 and subtopic "Dest".
struct MoveSample {
    Uuid s, t, sub, dest, r, c, g, d, o, t1, t2, t3;
    Uuid pinnedPage, closedPage, cPage, webView;
    // Dates of what was deleted before the move, kept to prove that the move does not stamp them
    // again.
    Date dDeletedAt, closedPageAt;
};

MoveSample buildMoveSample(MindmapGraph& graph) {
    MoveSample ids;
    Subtopic sub("Sub");
    Subtopic dest("Dest");
    SiteNode r = RestructuringTest::siteNode({"https://r.example/a", "https://r.example/b"}, std::nullopt, sub.id);
    r.pages[0].pinnedAt = Date::fromUnixSeconds(1'650'000'000);
    // Set to a distinct value so that a copy which dropped or renumbered it would be noticed.
    r.pages[0].pinSortIndex = 4;
    // A page closed before the move. This kind of move takes it along with its date, unlike making
    // a topic or filing in a subtopic, where closed pages stay behind.
    r.pages[1].deletedAt = Date::now();
    SiteNode c = RestructuringTest::siteNode({"https://c.example/"}, r.id, sub.id);
    c.lastViewedPageId = c.pages[0].id;
    // With no stored seed the node's effective seed has to be derived, and the copy is expected to
    // store that derived value.
    c.seedCharacter.reset();
    // Filed in no subtopic, unlike its parent, so the move has to set the destination on the
    // copies and cannot just replace an existing value.
    SiteNode g = RestructuringTest::siteNode({"https://g.example/"}, c.id);
    SiteNode d = RestructuringTest::siteNode({"https://d.example/"}, r.id, sub.id);
    d.softDelete();
    SiteNode o = RestructuringTest::siteNode({"https://o.example/"});
    std::vector<SiteNode> targetNodes{RestructuringTest::siteNode({"https://t1.example/"}),
                                      RestructuringTest::siteNode({"https://t2.example/"}),
                                      RestructuringTest::siteNode({"https://t3.example/"})};
    ids.sub = sub.id;
    ids.dest = dest.id;
    ids.r = r.id;
    ids.c = c.id;
    ids.g = g.id;
    ids.d = d.id;
    ids.o = o.id;
    ids.t1 = targetNodes[0].id;
    ids.t2 = targetNodes[1].id;
    ids.t3 = targetNodes[2].id;
    ids.pinnedPage = r.pages[0].id;
    ids.closedPage = r.pages[1].id;
    ids.closedPageAt = *r.pages[1].deletedAt;
    ids.cPage = c.pages[0].id;
    ids.dDeletedAt = *d.deletedAt;
    ids.s = GraphTest::addBranch(graph, "S", {r, c, g, d, o});
    ids.t = GraphTest::addBranch(graph, "T", targetNodes, 2);
    // The nodes already name these subtopics by id. The records are added afterwards because
    // addBranch takes nodes only.
    GraphTest::editById(graph, ids.s, [&](Branch& b) { b.subtopics = {sub}; });
    GraphTest::editById(graph, ids.t, [&](Branch& b) { b.subtopics = {dest}; });
    ids.webView = Uuid::random();
    // Done once the topic is in the graph, where the binding looks up the page by its id.
    graph.bindWebView(ids.webView, ids.pinnedPage, ids.r);
    return ids;
}

TEST_F(MindmapGraphSiteNodeMove, MovingASubtreeCopiesItsLivePartUnderFreshIdsAndLeavesThePastAsItWas) {
    MindmapGraph& graph = makeGraph();
    const MoveSample m = buildMoveSample(graph);
    saveAll(graph);
    // Separates the past from the move: originals must be deleted after this moment and copies
    // created after it, which keeps the view at this moment unchanged.
    const Date beforeMove = Date::now();
    // The history view as it reads before the move, kept for comparison with the same view
    // afterwards.
    const auto pastBefore = graph.branchesAt(beforeMove);
    const Date sourceTouched = byId(graph, m.s).lastInteractedAt;

    // Asks for subtopic Dest, parent t1 and a place directly before t3.
    const auto result = graph.moveSiteNodeToBranch(m.r, m.s, m.t, m.dest, m.t1, m.t3);
    ASSERT_TRUE(result.has_value());

    // The live subtree went; the node deleted earlier stayed.
    ASSERT_EQ(result->siteNodeIdMapping.size(), 3u);
    EXPECT_FALSE(result->siteNodeIdMapping.count(m.d));
    EXPECT_EQ(result->pageIdMapping.size(), 4u);  // every page of R, C and G, the closed one too
    const Branch& target = byId(graph, m.t);
    const Uuid rCopy = result->siteNodeIdMapping.at(m.r);
    const Uuid cCopy = result->siteNodeIdMapping.at(m.c);
    const Uuid gCopy = result->siteNodeIdMapping.at(m.g);
    // The root's copy goes in before t3, at index 2. The copies of its descendants are appended at
    // the end of the list, parents before children, and not placed beside it.
    EXPECT_EQ(nodeOrder(graph, m.t), (std::vector<Uuid>{m.t1, m.t2, rCopy, m.t3, cCopy, gCopy}));
    // Counted from zero: t1 is 0, t2 is 1, the copy is 2. Naming a node to go before is what makes
    // the order be written right away.
    EXPECT_EQ(sortIndex("site_nodes", rCopy), 2);  // the order is stored at once

    const SiteNode& root = nodeOf(graph, m.t, rCopy);
    // The root's parent comes from the call. Below it, parent links are translated through the
    // mapping, so the copies form the same tree as the originals.
    EXPECT_EQ(root.parentId, m.t1);
    EXPECT_EQ(nodeOf(graph, m.t, cCopy).parentId, rCopy);
    EXPECT_EQ(nodeOf(graph, m.t, gCopy).parentId, cCopy);
    for (const auto& node : target.siteNodes) {
        // Skips t1, t2 and t3, which were in the topic before and are not expected to change
        // subtopic or date.
        if (node.id != rCopy && node.id != cCopy && node.id != gCopy) continue;
        EXPECT_EQ(node.subtopicId, m.dest);
        // Coordinates from the source topic are not carried over; a copy starts at the origin.
        EXPECT_EQ(node.position, (Point{0.0, 0.0}));
        EXPECT_GT(node.timestamp, beforeMove);  // created by the move
        EXPECT_FALSE(node.deletedAt.has_value());
        // The copies come unbound. The caller has to bind the web view to the new page itself,
        // using pageIdMapping.
        for (const auto& page : node.pages) EXPECT_FALSE(page.boundWebViewId.has_value());
    }
    const SiteNode& sourceC = nodeOf(graph, m.s, m.c);
    // The source stores no seed, so the copy must hold the derived one as a stored value to look
    // the same.
    EXPECT_EQ(nodeOf(graph, m.t, cCopy).seedCharacter, sourceC.effectiveSeed());
    // Translated to the copied page. The old id would name a page that the copy does not contain.
    EXPECT_EQ(nodeOf(graph, m.t, cCopy).lastViewedPageId, result->pageIdMapping.at(m.cPage));
    ASSERT_EQ(root.pages.size(), 2u);
    EXPECT_EQ(root.pages[0].id, result->pageIdMapping.at(m.pinnedPage));
    EXPECT_EQ(root.pages[0].pinnedAt, Date::fromUnixSeconds(1'650'000'000));
    EXPECT_EQ(root.pages[0].pinSortIndex, 4);
    // The closed page arrives still closed, with its original date.
    EXPECT_EQ(root.pages[1].deletedAt, m.closedPageAt);

    // The sources are deleted now; what was deleted before keeps its date.
    const Branch& source = byId(graph, m.s);
    // R, C and G were live until the move, so their deletion dates must be later than the moment
    // noted before it.
    for (const Uuid& id : {m.r, m.c, m.g}) EXPECT_GT(*nodeOf(graph, m.s, id).deletedAt, beforeMove);
    EXPECT_EQ(nodeOf(graph, m.s, m.d).deletedAt, m.dDeletedAt);
    EXPECT_EQ(nodeOf(graph, m.s, m.r).pages[1].deletedAt, m.closedPageAt);
    EXPECT_EQ(nodeOf(graph, m.s, m.r).pages[0].boundWebViewId, m.webView);  // until the caller rebinds
    // The subtopic held R, C and D. The move deleted the first two and D was gone already, so it
    // is deleted as emptied.
    EXPECT_TRUE(subtopicOf(graph, m.s, m.sub).deletedAt.has_value());  // nothing live left in it
    EXPECT_FALSE(source.deletedAt.has_value());                         // O is still live
    // Moving something out does not count as an interaction with the source topic. The target's
    // date does advance.
    EXPECT_EQ(source.lastInteractedAt, sourceTouched);
    EXPECT_GT(target.lastInteractedAt, beforeMove);

    // The map as it stood before the move is unchanged.
    EXPECT_EQ(graph.branchesAt(beforeMove).size(), pastBefore.size());
    for (const auto& past : graph.branchesAt(beforeMove)) {
        const auto earlier = std::find_if(pastBefore.begin(), pastBefore.end(),
                                          [&](const Branch& b) { return b.id == past.id; });
        ASSERT_NE(earlier, pastBefore.end());
        // Comparing lists of ids checks order and count together. A copy dated too early or an
        // original deleted too early would make them differ.
        std::vector<Uuid> now, then;
        for (const auto& node : past.siteNodesAt(beforeMove)) now.push_back(node.id);
        for (const auto& node : earlier->siteNodesAt(beforeMove)) then.push_back(node.id);
        EXPECT_EQ(now, then);
    }

    runSave(graph);
    // Reads the topics back from storage, to prove that the copy was saved with its pages, the
    // closed one included.
    for (const auto& branch : reload()) {
        if (branch.id != m.t) continue;
        const auto copy = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                       [&](const SiteNode& n) { return n.id == rCopy; });
        ASSERT_NE(copy, branch.siteNodes.end());
        EXPECT_EQ(copy->pages.size(), 2u);
    }
}

TEST_F(MindmapGraphSiteNodeMove, MovingTheLastLiveNodeClosesTheSourceTopicAndAppendsTheCopy) {
    MindmapGraph& graph = makeGraph();
    SiteNode only = siteNode({"https://only.example/"});
    const Uuid s = addBranch(graph, "S", {only});
    const Uuid t = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    saveAll(graph);

    // No subtopic, parent or position is given, so the copy becomes a root outside the subtopics,
    // at the end of the list.
    const auto result = graph.moveSiteNodeToBranch(only.id, s, t, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(nodeOrder(graph, t).back(), result->siteNodeIdMapping.at(only.id));
    // Without a node to go before, the existing order does not change and no sort index is written
    // yet, unlike the move before t3 above.
    EXPECT_FALSE(sortIndex("site_nodes", byId(graph, t).siteNodes.front().id).has_value());  // nothing stored at once
    // The moved node was the last live one in S, and a topic left without live nodes is closed.
    EXPECT_TRUE(byId(graph, s).deletedAt.has_value());
    EXPECT_FALSE(byId(graph, t).siteNodes.back().parentId.has_value());
    EXPECT_FALSE(byId(graph, t).siteNodes.back().subtopicId.has_value());
}

TEST_F(MindmapGraphSiteNodeMove, SubtreeMovesWithIdsThatNameNoLiveRecordOfTheirTopicAreRefused) {
    MindmapGraph& graph = makeGraph();
    const MoveSample m = buildMoveSample(graph);
    Subtopic goneDest("Gone");
    // The record exists in the target but is deleted. It must be refused with the same message as
    // a subtopic that is not there.
    goneDest.deletedAt = Date::now();
    editById(graph, m.t, [&](Branch& b) { b.subtopics.push_back(goneDest); });
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://closed.example/"})});
    graph.closeBranch(closed);
    // Clears the pending save left by the setup, so that a save scheduled by a refused call would
    // be seen.
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ moveSiteNodeToBranch: ";

    struct Case {
        const char* name;
        Uuid node, from, to;
        std::optional<Uuid> subtopic, parent, beforeNode;
        // An empty text means that the refusal must leave no log line.
        std::string logged;
    };
    // The first three rows must be refused in silence; the others log the operation and the
    // offending id. Two rows use a subtopic and a node that are live but belong to the source
    // topic, which proves that both are looked up in the target and not in the whole graph.
    const Case cases[] = {
        {"within one topic", m.r, m.s, m.s, std::nullopt, std::nullopt, std::nullopt, ""},
        {"unknown source topic", m.r, unknown, m.t, std::nullopt, std::nullopt, std::nullopt, ""},
        {"unknown target topic", m.r, m.s, unknown, std::nullopt, std::nullopt, std::nullopt, ""},
        {"closed target topic", m.r, m.s, closed, std::nullopt, std::nullopt, std::nullopt,
         op + "Target branch is closed: " + closed.toString()},
        {"closed source topic", byId(graph, closed).siteNodes[0].id, closed, m.t, std::nullopt, std::nullopt,
         std::nullopt, op + "Source branch is closed: " + closed.toString()},
        {"unknown site node", unknown, m.s, m.t, std::nullopt, std::nullopt, std::nullopt,
         op + "SiteNode not found: " + unknown.toString()},
        {"deleted site node", m.d, m.s, m.t, std::nullopt, std::nullopt, std::nullopt,
         op + "SiteNode is deleted: " + m.d.toString()},
        {"subtopic of the source topic", m.r, m.s, m.t, m.sub, std::nullopt, std::nullopt,
         op + "Target subtopic not found: " + m.sub.toString()},
        {"deleted target subtopic", m.r, m.s, m.t, goneDest.id, std::nullopt, std::nullopt,
         op + "Target subtopic not found: " + goneDest.id.toString()},
        {"parent in the source topic", m.r, m.s, m.t, std::nullopt, m.o, std::nullopt,
         op + "Parent site node not found: " + m.o.toString()},
        {"before an unknown node", m.r, m.s, m.t, std::nullopt, std::nullopt, unknown,
         op + "Before site node not found: " + unknown.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that a line from an earlier refusal can neither satisfy nor
        // spoil this one.
        log.clear();
        EXPECT_FALSE(graph.moveSiteNodeToBranch(c.node, c.from, c.to, c.subtopic, c.parent, c.beforeNode).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// ---- A single page ------------------------------------------------------------------------------

TEST_F(MindmapGraphSiteNodeMove, APageMovesAsItselfIntoTheNodeOfItsSiteAndItsRowFollowsIt) {
    MindmapGraph& graph = makeGraph();
    SiteNode docs = siteNode({"https://docs.example.com/guide", "https://docs.example.com/api"});
    docs.pages[0].pinnedAt = Date::fromUnixSeconds(1'650'000'000);
    docs.pages[0].pinSortIndex = 2;
    // Pin and startup settings get four different values, so that a field lost or swapped with
    // another on the way would show.
    docs.pages[0].loadOnStartupAt = Date::fromUnixSeconds(1'650'000'100);
    docs.pages[0].startupSortIndex = 5;
    Subtopic dest("Dest");
    // A different host of the same domain as docs. The page must still be filed here, because
    // nodes are matched by domain and not by full host.
    SiteNode main = siteNode({"https://www.example.com/"});
    const Uuid s = addBranch(graph, "S", {docs});
    // A node of another site comes first, so taking the topic's first node would fail the test.
    const Uuid t = addBranch(graph, "T", {siteNode({"https://other.example/"}), main});
    editById(graph, t, [&](Branch& b) { b.subtopics = {dest}; });
    const Uuid moved = docs.pages[0].id;
    graph.bindWebView(Uuid::random(), moved, docs.id);
    saveAll(graph);
    const Date sourceTouched = byId(graph, s).lastInteractedAt;

    const auto result = graph.movePageToBranch(moved, t, dest.id);
    ASSERT_TRUE(result.has_value());
    // The page keeps its id, so the result needs no mapping. It tells where the page came from
    // instead.
    EXPECT_EQ(result->fromBranchId, s);
    EXPECT_EQ(result->fromSiteNodeId, docs.id);

    const SiteNode& receiving = nodeOf(graph, t, main.id);
    ASSERT_EQ(receiving.pages.size(), 2u);
    const Page& page = receiving.pages[1];
    EXPECT_EQ(page.id, moved);
    EXPECT_EQ(page.pinnedAt, Date::fromUnixSeconds(1'650'000'000));
    EXPECT_EQ(page.pinSortIndex, 2);
    EXPECT_EQ(page.loadOnStartupAt, Date::fromUnixSeconds(1'650'000'100));
    EXPECT_EQ(page.startupSortIndex, 5);
    // The page was bound before the move. The binding is dropped, so the caller has to bind its
    // web view again.
    EXPECT_FALSE(page.boundWebViewId.has_value());
    // The receiving node was in no subtopic. Asking for one files the whole node there, not just
    // the page that arrived.
    EXPECT_EQ(receiving.subtopicId, dest.id);
    const SiteNode& left = nodeOf(graph, s, docs.id);
    EXPECT_EQ(left.pages.size(), 1u);  // no copy stays behind
    EXPECT_FALSE(left.deletedAt.has_value());  // it keeps a live page
    EXPECT_EQ(byId(graph, s).lastInteractedAt, sourceTouched);

    // Stored at once under its new site node, and found there after a restart.
    EXPECT_EQ(storedSiteNodeOfPage(moved), main.id);
    runSave(graph);
    for (const auto& branch : reload()) {
        for (const auto& node : branch.siteNodes) {
            // Checked for each stored node: the page must be in the receiving one and absent from
            // the others. The address is printed to identify a node that fails.
            const bool holds = std::any_of(node.pages.begin(), node.pages.end(), [&](const Page& p) { return p.id == moved; });
            EXPECT_EQ(holds, node.id == main.id) << node.url().absoluteString();
        }
    }
}

TEST_F(MindmapGraphSiteNodeMove, APageWithoutANodeOfItsSiteGetsANewOneAndItsEmptiedNodeIsDeleted) {
    MindmapGraph& graph = makeGraph();
    SiteNode alone = siteNode({"https://alone.example/x"});
    // The second node keeps topic S open once the first has been emptied.
    const Uuid s = addBranch(graph, "S", {alone, siteNode({"https://keep.example/"})});
    const Uuid t = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    saveAll(graph);
    const Uuid moved = alone.pages[0].id;

    ASSERT_TRUE(graph.movePageToBranch(moved, t, std::nullopt).has_value());
    // No node of T has this site, so a new one is appended to hold the page. It starts with the
    // page as its last viewed one and, with no subtopic requested, outside the subtopics.
    const SiteNode& created = byId(graph, t).siteNodes.back();
    EXPECT_EQ(created.topic, "T https://alone.example/x");
    ASSERT_EQ(created.pages.size(), 1u);
    EXPECT_EQ(created.pages[0].id, moved);
    EXPECT_EQ(created.lastViewedPageId, moved);
    EXPECT_EQ(created.maturity, 1);
    EXPECT_FALSE(created.subtopicId.has_value());
    EXPECT_TRUE(nodeOf(graph, s, alone.id).deletedAt.has_value());
    // The page itself left, so the deleted node is empty. A node moved by copying would still hold
    // its old pages.
    EXPECT_TRUE(nodeOf(graph, s, alone.id).pages.empty());
    EXPECT_FALSE(byId(graph, s).deletedAt.has_value());
    // The owner is right before the full save and must be the same after it. A save that wrote the
    // page back under its old node would undo the move.
    EXPECT_EQ(storedSiteNodeOfPage(moved), created.id);
    runSave(graph);
    EXPECT_EQ(storedSiteNodeOfPage(moved), created.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + created.id.toString() + "'"), 1);
}

TEST_F(MindmapGraphSiteNodeMove, APageIsNeverFiledBesideALivePageOfTheSameAddress) {
    MindmapGraph& graph = makeGraph();
    SiteNode from = siteNode({"https://same.example/page", "https://same.example/other"});
    // Holds a live page with the very address that is about to arrive. Filing the page here would
    // put two live pages with one address in the same node.
    SiteNode holder = siteNode({"https://same.example/page"});
    addBranch(graph, "S", {from});
    const Uuid t = addBranch(graph, "T", {holder});
    saveAll(graph);
    const Uuid moved = from.pages[0].id;

    ASSERT_TRUE(graph.movePageToBranch(moved, t, std::nullopt).has_value());
    EXPECT_EQ(nodeOf(graph, t, holder.id).pages.size(), 1u);
    // A new node is made although one of the same site exists, because that one already has the
    // address.
    const SiteNode& created = byId(graph, t).siteNodes.back();
    EXPECT_NE(created.id, holder.id);
    EXPECT_EQ(created.pages[0].id, moved);
    runSave(graph);
    EXPECT_EQ(storedSiteNodeOfPage(moved), created.id);
    // Refiling and saving must also raise no complaint from the store, which the stored rows alone
    // would not show.
    EXPECT_FALSE(log.contains("not saved yet"));
    EXPECT_FALSE(log.contains("failed"));
}

TEST_F(MindmapGraphSiteNodeMove, PagesAreFiledByDomainKeyFileAddressesTogetherAndAPageNotYetSavedToo) {
    MindmapGraph& graph = makeGraph();
    // File addresses carry no host to match on, so they are treated as one group and share a node.
    SiteNode files = siteNode({"file:///home/a.txt", "file:///home/b.txt"});
    const Uuid s = addBranch(graph, "S", {files});
    const Uuid t = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    saveAll(graph);
    // Visited a moment ago, not saved yet.
    Page fresh = page("file:///home/c.txt");
    // Added in memory after the save, so the page has no row yet when it is moved.
    editById(graph, s, [&](Branch& b) { b.siteNodes[0].pages.push_back(fresh); });

    ASSERT_TRUE(graph.movePageToBranch(files.pages[0].id, t, std::nullopt).has_value());
    // The first move created the file node in T. This one must find it and join it, giving two
    // pages in one node.
    ASSERT_TRUE(graph.movePageToBranch(fresh.id, t, std::nullopt).has_value());
    const SiteNode& filesystem = byId(graph, t).siteNodes.back();
    ASSERT_EQ(filesystem.pages.size(), 2u);
    EXPECT_EQ(filesystem.pages[1].id, fresh.id);
    // The moved page had no row to update, so its owner can be relied on once this save has run.
    runSave(graph);
    EXPECT_EQ(storedSiteNodeOfPage(fresh.id), filesystem.id);
    EXPECT_EQ(storedSiteNodeOfPage(files.pages[0].id), filesystem.id);
}

TEST_F(MindmapGraphSiteNodeMove, PageMovesOfPagesOrToTopicsThatAreNotLiveAreRefused) {
    MindmapGraph& graph = makeGraph();
    SiteNode withClosedPage = siteNode({"https://a.example/1", "https://a.example/2"});
    withClosedPage.pages[1].deletedAt = Date::now();
    SiteNode deletedNode = siteNode({"https://b.example/"});
    deletedNode.softDelete();
    // With the page's own date cleared, the refusal has to come from the state of the node that
    // holds it.
    deletedNode.pages[0].deletedAt.reset();  // a live page inside a deleted node
    const Uuid s = addBranch(graph, "S", {withClosedPage, deletedNode});
    const Uuid t = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    graph.closeBranch(closed);
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const Uuid foreignSubtopic = Uuid::random();

    struct Case {
        const char* name;
        Uuid page, to;
        std::optional<Uuid> subtopic;
        std::string logged;
    };
    // The first five rows must be refused without a log line. Only the missing subtopic is logged,
    // with its id.
    const Case cases[] = {
        {"closed page", withClosedPage.pages[1].id, t, std::nullopt, ""},
        {"page of a deleted node", deletedNode.pages[0].id, t, std::nullopt, ""},
        {"unknown page", unknown, t, std::nullopt, ""},
        {"closed target", withClosedPage.pages[0].id, closed, std::nullopt, ""},
        {"unknown target", withClosedPage.pages[0].id, unknown, std::nullopt, ""},
        {"subtopic the target lacks", withClosedPage.pages[0].id, t, foreignSubtopic,
         "⚠️ movePageToBranch: Target subtopic not found: " + foreignSubtopic.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_FALSE(graph.movePageToBranch(c.page, c.to, c.subtopic).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    (void)s;
}

// ---- Into a new topic ------------------------------------------------------------------------------

TEST_F(MindmapGraphSiteNodeMove, MakingATopicFromASiteNodeCopiesItsLiveSubtreeAndMovesItsWebViews) {
    MindmapGraph& graph = makeGraph();
    Subtopic sub("Sub");
    SiteNode parent = siteNode({"https://parent.example/"});
    SiteNode chosen = siteNode({"https://chosen.example/1", "https://chosen.example/2"}, parent.id, sub.id);
    chosen.pages[0].deletedAt = Date::now();
    // Names a page that will not be copied. The copy therefore cannot translate this id and has to
    // fall back to a page it does hold.
    chosen.lastViewedPageId = chosen.pages[0].id;
    SiteNode child = siteNode({"https://child.example/"}, chosen.id, sub.id);
    SiteNode deletedChild = siteNode({"https://gone.example/"}, chosen.id);
    deletedChild.softDelete();
    // A live node that hangs from a deleted one. It marks where the copying stops.
    SiteNode belowDeleted = siteNode({"https://below.example/"}, deletedChild.id);
    const Uuid source = addBranch(graph, "Source", {parent, chosen, child, deletedChild, belowDeleted}, 2);
    editById(graph, source, [&](Branch& b) { b.subtopics = {sub}; });
    const Uuid webView = Uuid::random();
    graph.bindWebView(webView, chosen.pages[1].id, chosen.id);
    std::optional<Branch> announced;
    // Copies the topic at the moment of the call, so later additions to it do not show in this
    // value.
    graph.onBranchCreated = [&](const Branch& b) { announced = b; };
    saveAll(graph);

    const auto result = graph.makeTopicFromSiteNode(chosen.id, source, "New Topic");
    ASSERT_TRUE(result.branch.has_value());
    const Branch& made = *result.branch;
    EXPECT_EQ(made.name, "New Topic");
    EXPECT_EQ(made.mapId, 1);  // the map on show
    EXPECT_EQ(graph.branches().back().id, made.id);
    ASSERT_TRUE(announced.has_value());
    // The callback runs before the copied nodes are put in. A listener sees an empty topic, and
    // the content is found in the returned branch.
    EXPECT_TRUE(announced->siteNodes.empty());
    EXPECT_TRUE(made.subtopics.empty());

    // The chosen node and its live child. The deleted child and the node below it are left out.
    ASSERT_EQ(made.siteNodes.size(), 2u);
    EXPECT_EQ(result.siteNodeIdMapping.size(), 2u);
    const SiteNode& chosenCopy = made.siteNodes[0];
    EXPECT_EQ(chosenCopy.id, result.siteNodeIdMapping.at(chosen.id));
    // The parent is not copied, so its id has no translation and is carried over as it was.
    EXPECT_EQ(chosenCopy.parentId, parent.id);  // names a node of the source topic: a root here
    EXPECT_EQ(made.siteNodes[1].parentId, chosenCopy.id);
    // Here the copy keeps the original creation time, whereas moves to another topic or into a
    // subtopic date it anew.
    EXPECT_EQ(chosenCopy.timestamp, chosen.timestamp);
    EXPECT_EQ(chosenCopy.seedCharacter, chosen.effectiveSeed());
    ASSERT_EQ(chosenCopy.pages.size(), 1u);  // the closed page stays behind
    // One live page of the chosen node and one of its child. The closed page has no entry, so
    // callers must not assume one for each old page.
    EXPECT_EQ(result.pageIdMapping.size(), 2u);
    EXPECT_EQ(chosenCopy.pages[0].id, result.pageIdMapping.at(chosen.pages[1].id));
    // The source's last viewed page was the closed one, so the copy points to its single live
    // page.
    EXPECT_EQ(chosenCopy.lastViewedPageId, chosenCopy.pages[0].id);
    for (const auto& node : made.siteNodes) EXPECT_FALSE(node.subtopicId.has_value());

    // The web view is bound to exactly one page: the live copy.
    std::vector<Uuid> boundTo;
    for (const auto& branch : graph.branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (page.boundWebViewId == webView) boundTo.push_back(page.id);
    EXPECT_EQ(boundTo, (std::vector<Uuid>{chosenCopy.pages[0].id}));

    EXPECT_TRUE(nodeOf(graph, source, chosen.id).deletedAt.has_value());
    EXPECT_TRUE(nodeOf(graph, source, child.id).deletedAt.has_value());
    EXPECT_EQ(nodeOf(graph, source, deletedChild.id).deletedAt, deletedChild.deletedAt);
    // The walk stops at the deleted child, so this node is neither copied nor deleted. Pruning a
    // subtree, by contrast, goes on below deleted nodes.
    EXPECT_FALSE(nodeOf(graph, source, belowDeleted.id).deletedAt.has_value());
    EXPECT_FALSE(nodeOf(graph, source, parent.id).deletedAt.has_value());
    // The chosen node and its child were the subtopic's live content, so it is deleted with them.
    EXPECT_TRUE(subtopicOf(graph, source, sub.id).deletedAt.has_value());
}

TEST_F(MindmapGraphSiteNodeMove, MakingATopicWhenTheCapClosesTheSourceStillCarriesTheCopies) {
    cap = 8;
    MindmapGraph& graph = makeGraph();
    SiteNode chosen = siteNode({"https://chosen.example/"});
    const Uuid source = addBranch(graph, "Oldest", {chosen});
    // Makes the source the topic untouched for longest, and so the one that is closed when the cap
    // is exceeded.
    editById(graph, source, [](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(1'000'000'000); });
    // Seven more topics bring the live count to the cap of 8. Creating the new one makes nine,
    // which closes the source in the middle of the operation.
    for (int i = 0; i < 7; ++i) addBranch(graph, "T" + std::to_string(i), {siteNode({"https://t.example/"})});

    const auto result = graph.makeTopicFromSiteNode(chosen.id, source, "New Topic");
    ASSERT_TRUE(result.branch.has_value());
    EXPECT_TRUE(byId(graph, source).deletedAt.has_value());
    ASSERT_EQ(result.branch->siteNodes.size(), 1u);
    // The copy must come from the node as it was before the cap closed its topic. Copied
    // afterwards, it would be missing or already deleted.
    EXPECT_FALSE(result.branch->siteNodes[0].deletedAt.has_value());
    // Equal dates show that the closing deleted the node and that the rest of the operation did
    // not stamp it again.
    EXPECT_EQ(nodeOf(graph, source, chosen.id).deletedAt, byId(graph, source).deletedAt);
}

TEST_F(MindmapGraphSiteNodeMove, MakingATopicFromARecordThatIsNotLiveIsRefused) {
    MindmapGraph& graph = makeGraph();
    SiteNode live = siteNode({"https://live.example/"});
    SiteNode gone = siteNode({"https://gone.example/"});
    gone.softDelete();
    const Uuid topic = addBranch(graph, "T", {live, gone});
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    graph.closeBranch(closed);
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ makeTopicFromSiteNode: ";
    struct Case {
        Uuid node, topic;
        std::string logged;
    };
    const Case cases[] = {
        {live.id, unknown, op + "Source branch not found: " + unknown.toString()},
        {byId(graph, closed).siteNodes[0].id, closed, op + "Source branch is closed: " + closed.toString()},
        {unknown, topic, op + "SiteNode not found: " + unknown.toString()},
        {gone.id, topic, op + "SiteNode is deleted: " + gone.id.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        const auto result = graph.makeTopicFromSiteNode(c.node, c.topic, "New Topic");
        // A refusal is reported by a result without a branch and with empty mappings, not by a
        // missing result.
        EXPECT_FALSE(result.branch.has_value());
        EXPECT_TRUE(result.siteNodeIdMapping.empty());
        EXPECT_TRUE(result.pageIdMapping.empty());
        EXPECT_EQ(graph.branches(), before);
        // The four expected messages all differ, so the log does not have to be cleared between
        // rows.
        EXPECT_TRUE(log.contains(c.logged));
    }
}

// ---- Into a subtopic ----------------------------------------------------------------------------------

TEST_F(MindmapGraphSiteNodeMove, FilingANodeInASubtopicCopiesItWithFreshPageIdsThatSurviveARestart) {
    MindmapGraph& graph = makeGraph();
    Subtopic left("Left");
    Subtopic other("Other");
    Subtopic dest("Dest");
    SiteNode parent = siteNode({"https://parent.example/"});
    SiteNode moving = siteNode({"https://moving.example/1", "https://moving.example/2"}, parent.id, left.id);
    moving.pages[1].deletedAt = Date::now();
    // This state and the search query below belong to the old place, and the copy is expected to
    // start without them.
    moving.isCollapsed = true;
    moving.originSearchQuery = "query";
    moving.lastViewedPageId = moving.pages[0].id;
    // Filed in a subtopic other than its parent's. Its copy must still end up in the destination
    // with the rest of the subtree.
    SiteNode child = siteNode({"https://child.example/"}, moving.id, other.id);
    SiteNode deletedChild = siteNode({"https://gone.example/"}, moving.id);
    deletedChild.softDelete();
    // Same site, but nested below another node of the subtopic: no merge.
    SiteNode nestedSameSite = siteNode({"https://www.moving.example/"}, parent.id, dest.id);
    const Uuid topic = addBranch(graph, "T", {parent, moving, child, deletedChild, nestedSameSite});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {left, other, dest}; });
    const Uuid webView = Uuid::random();
    graph.bindWebView(webView, moving.pages[0].id, moving.id);
    saveAll(graph);
    const Date beforeMove = Date::now();

    const auto result = graph.moveSiteNodeToSubtopic(moving.id, dest.id, topic);
    ASSERT_TRUE(result.has_value());
    const Uuid copyId = result->siteNodeId;
    EXPECT_EQ(copyId, result->siteNodeIdMapping.at(moving.id));
    EXPECT_EQ(result->siteNodeIdMapping.size(), 2u);
    const Uuid childCopy = result->siteNodeIdMapping.at(child.id);
    // Five original nodes plus two copies make 7. The copies are appended, so they take positions
    // 5 and 6.
    EXPECT_EQ(nodeOrder(graph, topic).size(), 7u);
    EXPECT_EQ(nodeOrder(graph, topic)[5], copyId);
    EXPECT_EQ(nodeOrder(graph, topic)[6], childCopy);

    const SiteNode& copy = nodeOf(graph, topic, copyId);
    // The old parent is outside the moved subtree. The copy becomes a root of the destination,
    // while the child's link is translated to the new parent.
    EXPECT_FALSE(copy.parentId.has_value());
    EXPECT_EQ(copy.subtopicId, dest.id);
    EXPECT_EQ(nodeOf(graph, topic, childCopy).subtopicId, dest.id);
    EXPECT_EQ(nodeOf(graph, topic, childCopy).parentId, copyId);
    EXPECT_GT(copy.timestamp, beforeMove);
    EXPECT_FALSE(copy.isCollapsed);
    EXPECT_FALSE(copy.originSearchQuery.has_value());
    // The second page was closed before the move and stays with the original.
    ASSERT_EQ(copy.pages.size(), 1u);
    EXPECT_NE(copy.pages[0].id, moving.pages[0].id);  // a fresh id, in the mapping
    EXPECT_EQ(result->pageIdMapping.at(moving.pages[0].id), copy.pages[0].id);
    EXPECT_EQ(copy.lastViewedPageId, copy.pages[0].id);
    // Within one topic the move hands over the web view itself, so the caller has nothing to bind
    // again.
    EXPECT_EQ(copy.pages[0].boundWebViewId, webView);
    EXPECT_FALSE(nodeOf(graph, topic, moving.id).pages[0].boundWebViewId.has_value());

    EXPECT_TRUE(nodeOf(graph, topic, moving.id).deletedAt.has_value());
    EXPECT_TRUE(nodeOf(graph, topic, child.id).deletedAt.has_value());
    EXPECT_EQ(nodeOf(graph, topic, deletedChild.id).deletedAt, deletedChild.deletedAt);
    EXPECT_TRUE(subtopicOf(graph, topic, left.id).deletedAt.has_value());
    // Counts the nodes that hold each page id. A copy that reused the original's id would give 2.
    for (const auto& [id, holders] : pageHolders(graph)) EXPECT_EQ(holders, 1) << id.toString();

    // After a restart the copy holds its page.
    runSave(graph);
    for (const auto& branch : reload()) {
        const auto stored = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                         [&](const SiteNode& n) { return n.id == copyId; });
        // The copy belongs to one topic, so the others are passed over.
        if (stored == branch.siteNodes.end()) continue;
        ASSERT_EQ(stored->pages.size(), 1u);
        EXPECT_EQ(stored->pages[0].id, copy.pages[0].id);
        EXPECT_EQ(stored->pages[0].url.absoluteString(), "https://moving.example/1");
    }
}

TEST_F(MindmapGraphSiteNodeMove, FilingANodeBesideANodeOfItsSiteFoldsItIn) {
    MindmapGraph& graph = makeGraph();
    Subtopic dest("Dest");
    // A root of the destination on another host of the same domain, which makes it the node to
    // fold into.
    SiteNode existing = siteNode({"https://www.site.example/a"}, std::nullopt, dest.id);
    // Covers three cases in one node: /b is new to the target, /a has a twin there, and /c gets
    // closed on the next line.
    SiteNode moving = siteNode({"https://docs.site.example/b", "https://www.site.example/a", "https://docs.site.example/c"});
    moving.pages[2].deletedAt = Date::now();
    SiteNode child = siteNode({"https://child.example/"}, moving.id);
    const Uuid topic = addBranch(graph, "T", {existing, moving, child});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {dest}; });
    const Uuid webView = Uuid::random();
    // Bound to the page that has a twin. It gets no copy, so the web view must go to the existing
    // page.
    graph.bindWebView(webView, moving.pages[1].id, moving.id);
    saveAll(graph);
    const Date beforeMove = Date::now();

    const auto result = graph.moveSiteNodeToSubtopic(moving.id, dest.id, topic);
    ASSERT_TRUE(result.has_value());
    // The result names the node that now holds the pages, which after a fold is the existing one
    // and not a new copy.
    EXPECT_EQ(result->siteNodeId, existing.id);
    const SiteNode& target = nodeOf(graph, topic, existing.id);
    ASSERT_EQ(target.pages.size(), 2u);  // /b copied; /a already there; /c was closed
    EXPECT_EQ(target.pages[1].url.absoluteString(), "https://docs.site.example/b");
    EXPECT_EQ(result->pageIdMapping.at(moving.pages[0].id), target.pages[1].id);
    // A page with a twin maps to that twin, so callers can follow old ids whether or not a copy
    // was made.
    EXPECT_EQ(result->pageIdMapping.at(moving.pages[1].id), existing.pages[0].id);
    EXPECT_FALSE(result->pageIdMapping.count(moving.pages[2].id));
    EXPECT_GT(target.pages[1].timestamp, beforeMove);  // counted in the target from now on
    EXPECT_EQ(target.pages[0].boundWebViewId, webView);  // the twin takes the web view
    // The fold covers the moved node alone. Its child is still copied, and the copy hangs from the
    // existing node.
    const Uuid childCopy = result->siteNodeIdMapping.at(child.id);
    EXPECT_EQ(nodeOf(graph, topic, childCopy).parentId, existing.id);
    EXPECT_EQ(nodeOf(graph, topic, childCopy).subtopicId, dest.id);
    EXPECT_TRUE(nodeOf(graph, topic, moving.id).deletedAt.has_value());
    EXPECT_TRUE(nodeOf(graph, topic, child.id).deletedAt.has_value());
    // The existing node as it stood before is unchanged.
    EXPECT_EQ(nodeOf(graph, topic, existing.id).pagesAt(beforeMove).size(), 1u);
}

TEST_F(MindmapGraphSiteNodeMove, ANodeWithoutAHostIsNeverFoldedAndRefusalsChangeNothing) {
    MindmapGraph& graph = makeGraph();
    Subtopic dest("Dest");
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    SiteNode blankThere = siteNode({"about:blank"}, std::nullopt, dest.id);
    // Has the same address as the node in the destination. A match on address, or on two equally
    // empty hosts, would fold them together.
    SiteNode blank = siteNode({"about:blank"});
    SiteNode deleted = siteNode({"https://d.example/"});
    deleted.softDelete();
    const Uuid topic = addBranch(graph, "T", {blankThere, blank, deleted});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {dest, gone}; });
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    graph.closeBranch(closed);
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    const std::string op = "⚠️ moveSiteNodeToSubtopic: ";
    struct Case {
        Uuid node, subtopic, topic;
        std::string logged;
    };
    // dest is not a subtopic of the topic in the first two rows either. Expecting the message
    // about the topic fixes the order of the checks: the topic before the subtopic.
    const Case cases[] = {
        {blank.id, dest.id, unknown, op + "Branch not found: " + unknown.toString()},
        {byId(graph, closed).siteNodes[0].id, dest.id, closed, op + "Branch is closed: " + closed.toString()},
        {unknown, dest.id, topic, op + "SiteNode not found: " + unknown.toString()},
        {deleted.id, dest.id, topic, op + "SiteNode is deleted: " + deleted.id.toString()},
        {blank.id, gone.id, topic, op + "Target subtopic not found: " + gone.id.toString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_FALSE(graph.moveSiteNodeToSubtopic(c.node, c.subtopic, c.topic).has_value());
        EXPECT_EQ(graph.branches(), before);
        EXPECT_FALSE(graph.hasPendingSave());
        EXPECT_TRUE(log.contains(c.logged));
    }

    // The node refused above now moves with valid ids, and gets a copy of its own beside the other
    // blank one.
    const auto result = graph.moveSiteNodeToSubtopic(blank.id, dest.id, topic);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->siteNodeId, blankThere.id);
    EXPECT_EQ(nodeOf(graph, topic, blankThere.id).pages.size(), 1u);
}

TEST_F(MindmapGraphSiteNodeMove, SiblingSubtopicsShareTheParentAndAreLive) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A");
    Subtopic b("B");
    Subtopic deletedTop("Deleted");
    // A deleted top-level subtopic between live ones. It must be left out of the lists but may
    // still be asked about.
    deletedTop.deletedAt = Date::now();
    Subtopic c("C");
    Subtopic nested1("N1", a.id);
    Subtopic nested2("N2", a.id);
    const Uuid topic = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {a, b, deletedTop, c, nested1, nested2}; });
    // Reduces a list to its ids in order, so the checks cover both membership and order.
    auto ids = [](const std::vector<Subtopic>& list) {
        std::vector<Uuid> out;
        for (const auto& s : list) out.push_back(s.id);
        return out;
    };
    // The answer leaves out the subtopic asked about, the deleted one and those nested below it.
    EXPECT_EQ(ids(graph.siblingSubtopics(a.id, topic)), (std::vector<Uuid>{b.id, c.id}));
    // A deleted subtopic still has a place in the tree, so its live siblings are returned.
    EXPECT_EQ(ids(graph.siblingSubtopics(deletedTop.id, topic)), (std::vector<Uuid>{a.id, b.id, c.id}));
    EXPECT_EQ(ids(graph.siblingSubtopics(nested1.id, topic)), (std::vector<Uuid>{nested2.id}));
    // An unknown subtopic or topic gives an empty list, which looks the same as having no
    // siblings.
    EXPECT_TRUE(graph.siblingSubtopics(Uuid::random(), topic).empty());
    EXPECT_TRUE(graph.siblingSubtopics(a.id, Uuid::random()).empty());
}

}  // namespace
}  // namespace ombrel::test
