/*
 * Exercises how a MindmapGraph folds, reveals, hides and focuses parts of a map. A test builds
 * topics with addBranch, shapes the stored records through editById, calls the graph, and reads
 * the result back by id with byId, subtopicOf and nodeOf. The subtopics and site nodes built
 * locally are copied into the graph, so afterwards they serve mainly as sources of ids. Besides
 * the flags, the tests follow collapseStateVersion, lastToggledCollapseId and the pending save.
 * Where writes matter, the setup is saved first, so that what is observed comes from the call
 * under test.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphCollapse = RestructuringTest;

// ---- Toggles and recency ------------------------------------------------------------------------

TEST_F(MindmapGraphCollapse, TogglesFlipOneFlagRaiseTheVersionAndNameWhatWasToggled) {
    MindmapGraph& graph = makeGraph();
    Subtopic sub("Sub");
    sub.isCollapsed = true;
    Subtopic deletedSub("Old");
    deletedSub.deletedAt = Date::now();
    SiteNode empty;  // no pages: labelled "Page"
    empty.id = Uuid::random();
    SiteNode deleted = siteNode({"https://d.example/"});
    deleted.softDelete();
    const Uuid topic = addBranch(graph, "Topic", {empty, deleted});
    // Subtopics are put in by editing the stored topic. The graph then holds copies, so changes
    // must be read through subtopicOf, not from sub or deletedSub.
    editById(graph, topic, [&](Branch& b) { b.subtopics = {sub, deletedSub}; });

    graph.toggleCollapsed(topic);
    EXPECT_TRUE(byId(graph, topic).isCollapsed);
    graph.toggleCollapsed(topic);
    EXPECT_FALSE(byId(graph, topic).isCollapsed);
    // Two toggles cancel out in the flag but still count as two versions: the number follows
    // toggles, not the net state.
    EXPECT_EQ(graph.collapseStateVersion.get(), 2);
    EXPECT_EQ(graph.lastToggledCollapseId, topic);
    EXPECT_TRUE(subtopicOf(graph, topic, sub.id).isCollapsed);  // children keep their flags
    EXPECT_TRUE(graph.hasPendingSave());

    graph.toggleSubtopicCollapsed(deletedSub.id, topic);  // a deleted subtopic flips too
    EXPECT_TRUE(subtopicOf(graph, topic, deletedSub.id).isCollapsed);
    graph.toggleSiteNodeCollapsed(empty.id, topic);
    EXPECT_TRUE(nodeOf(graph, topic, empty.id).isCollapsed);
    EXPECT_EQ(graph.lastToggledCollapseId, empty.id);
    // Two topic toggles, one subtopic toggle and one site node toggle make 4; the deleted subtopic
    // counts like a live one.
    EXPECT_EQ(graph.collapseStateVersion.get(), 4);

    // The toggles above left a save pending. Running it and clearing the log means that a log line
    // or a pending save seen below can only come from the four calls that must do nothing.
    runSave(graph);
    log.clear();
    const auto before = graph.branches();
    // A deleted site node is refused, unlike a deleted subtopic. The next call pairs an existing
    // node with an unknown topic: the node is not searched for elsewhere, so nothing flips and the
    // version stays at 4.
    graph.toggleSiteNodeCollapsed(deleted.id, topic);
    graph.toggleSiteNodeCollapsed(empty.id, Uuid::random());
    graph.toggleSubtopicCollapsed(Uuid::random(), topic);
    graph.toggleCollapsed(Uuid::random());
    EXPECT_EQ(graph.branches(), before);
    EXPECT_EQ(graph.collapseStateVersion.get(), 4);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphCollapse, TouchingASubtopicStampsItsChainAndSubtreeWithOneDateAndShowsTheTopic) {
    MindmapGraph& graph = makeGraph();
    // The nesting is Outer > Middle > Inner > Deep, with Sibling next to Middle under Outer.
    // Touching Middle has to reach up to Outer and down to Deep, which is deleted, without
    // spreading sideways.
    Subtopic outer("Outer"), middle("Middle"), sibling("Sibling"), inner("Inner"), deep("Deep");
    middle.parentId = outer.id;
    sibling.parentId = outer.id;
    inner.parentId = middle.id;
    deep.parentId = inner.id;
    deep.deletedAt = Date::now();
    const Uuid topic = addBranch(graph, "T", {siteNode({"https://t.example/"})});
    editById(graph, topic, [&](Branch& b) {
        b.subtopics = {outer, middle, sibling, inner, deep};
        b.isHidden = true;
    });
    const Date siblingBefore = subtopicOf(graph, topic, sibling.id).lastInteractedAt;

    graph.touchSubtopic(middle.id, topic);
    // The topic's own date is the reference. Requiring equality, not just a later date, shows that
    // the topic, the ancestor and the descendants share one stamp.
    const Date stamp = byId(graph, topic).lastInteractedAt;
    for (const Uuid& id : {outer.id, middle.id, inner.id, deep.id})
        EXPECT_EQ(subtopicOf(graph, topic, id).lastInteractedAt, stamp);
    EXPECT_EQ(subtopicOf(graph, topic, sibling.id).lastInteractedAt, siblingBefore);
    EXPECT_FALSE(byId(graph, topic).isHidden);
    // Touching changes recency and visibility but no collapse flag, so the version stays at 0 even
    // though a save is due.
    EXPECT_EQ(graph.collapseStateVersion.get(), 0);
    EXPECT_TRUE(graph.hasPendingSave());
}

// ---- Reveal -------------------------------------------------------------------------------------

TEST_F(MindmapGraphCollapse, RevealingANodeOpensItsTopicSubtopicAndParentsAndStoresThemAtOnce) {
    MindmapGraph& graph = makeGraph();
    Subtopic enclosing("Enclosing");
    enclosing.isCollapsed = true;
    Subtopic own("Own", enclosing.id);
    own.isCollapsed = true;
    // The parents run far > open > near > target, with open already expanded between two collapsed
    // ones. A walk that stopped at the first expanded parent would leave far closed.
    SiteNode far = siteNode({"https://far.example/"});
    far.isCollapsed = true;
    SiteNode open = siteNode({"https://open.example/"}, far.id);
    SiteNode near = siteNode({"https://near.example/"}, open.id);
    near.isCollapsed = true;
    SiteNode target = siteNode({"https://target.example/"}, near.id, own.id);
    target.isCollapsed = true;
    const Uuid topic = addBranch(graph, "Topic", {far, open, near, target});
    editById(graph, topic, [&](Branch& b) {
        b.subtopics = {enclosing, own};
        b.isCollapsed = true;
    });
    // Saving first puts the rows in the store, so the reveal shows up as updates of known rows.
    // Tracing starts afterwards to keep the setup's own writes out of the set.
    saveAll(graph);
    traceWrites();

    graph.expandPathToSiteNode(target.id);
    const Branch& branch = byId(graph, topic);
    EXPECT_FALSE(branch.isCollapsed);
    EXPECT_FALSE(subtopicOf(graph, topic, own.id).isCollapsed);
    EXPECT_TRUE(subtopicOf(graph, topic, enclosing.id).isCollapsed);  // only the node's own subtopic
    EXPECT_FALSE(nodeOf(graph, topic, near.id).isCollapsed);
    EXPECT_FALSE(nodeOf(graph, topic, far.id).isCollapsed);
    EXPECT_TRUE(nodeOf(graph, topic, target.id).isCollapsed);  // the node itself stays
    // Written at once, without the debounced save.
    EXPECT_FALSE(graph.hasPendingSave());
    // Four rows are written because four flags changed. The node open was expanded already, while
    // enclosing and target keep their flags, so none of these three may appear here.
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"branches", "update", topic.toString()},
                                              {"subtopics", "update", own.id.toString()},
                                              {"site_nodes", "update", near.id.toString()},
                                              {"site_nodes", "update", far.id.toString()}}));
    EXPECT_EQ(count("SELECT is_collapsed FROM branches WHERE id = '" + topic.toString() + "'"), 0);

    // Everything on the way open: nothing is stamped or written.
    const Date touched = byId(graph, topic).lastInteractedAt;
    log.clear();
    graph.expandPathToSiteNode(target.id);
    EXPECT_EQ(byId(graph, topic).lastInteractedAt, touched);
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MindmapGraphCollapse, ARevealUndoneBeforeTheNextSaveIsStoredAsUndone) {
    MindmapGraph& graph = makeGraph();
    SiteNode parent = siteNode({"https://parent.example/"});
    parent.isCollapsed = true;
    SiteNode child = siteNode({"https://child.example/"}, parent.id);
    const Uuid topic = addBranch(graph, "T", {parent, child});
    editById(graph, topic, [](Branch& b) { b.isCollapsed = true; });
    // This save stores both flags as collapsed, and the reveal then stores them as expanded
    // outside the normal save. If the next save compared memory with this one alone, it would find
    // no difference and leave the expanded rows behind.
    saveAll(graph);

    graph.expandPathToSiteNode(child.id);  // written at once: expanded
    graph.toggleCollapsed(topic);          // collapsed again, as the last save wrote it
    graph.toggleSiteNodeCollapsed(parent.id, topic);
    runSave(graph);
    // The check reads what reload returns, because the flags in graph are true in memory whatever
    // was stored. Index 0 is parent, the first node given to addBranch.
    for (const auto& branch : reload()) {
        EXPECT_TRUE(branch.isCollapsed);
        EXPECT_TRUE(branch.siteNodes[0].isCollapsed);
    }
}

TEST_F(MindmapGraphCollapse, TheBoxOfAHiddenNodeIsItsOutermostCollapsedContainer) {
    MindmapGraph& graph = makeGraph();
    // Two subtopic chains are needed: outer > deletedMiddle > own, which holds node, and plain >
    // plainInner, which holds filed. The deleted link in the first chain separates what counts as
    // a visible box from what counts as an ancestor.
    Subtopic outer("Outer"), deletedMiddle("Deleted"), own("Own");
    deletedMiddle.parentId = outer.id;
    deletedMiddle.deletedAt = Date::now();
    own.parentId = deletedMiddle.id;
    Subtopic plain("Plain");
    Subtopic plainInner("Plain inner", plain.id);
    SiteNode root = siteNode({"https://root.example/"});
    SiteNode parent = siteNode({"https://parent.example/"}, root.id);
    SiteNode node = siteNode({"https://node.example/"}, parent.id, own.id);
    SiteNode filed = siteNode({"https://filed.example/"}, std::nullopt, plainInner.id);
    const Uuid topic = addBranch(graph, "T", {root, parent, node, filed});
    // The edits below address these by position: 0 outer, 1 deletedMiddle, 2 own, 3 plain, 4
    // plainInner. Site nodes 0 and 1 are root and parent. Changing either order changes what the
    // test collapses.
    editById(graph, topic, [&](Branch& b) { b.subtopics = {outer, deletedMiddle, own, plain, plainInner}; });
    // Flags set through this helper pile up from call to call, so a later expectation also shows
    // which container wins over those collapsed earlier.
    auto set = [&](auto&& change) {
        editById(graph, topic, change);
        return nodeOf(graph, topic, node.id);
    };

    // With nothing collapsed the node is visible itself and stands as its own answer.
    EXPECT_EQ(graph.lowestVisibleAncestorId(node), node.id);
    set([](Branch& b) {
        b.siteNodes[0].isCollapsed = true;
        b.siteNodes[1].isCollapsed = true;
    });
    EXPECT_EQ(graph.lowestVisibleAncestorId(node), root.id);  // the root-most collapsed parent
    set([](Branch& b) { b.subtopics[0].isCollapsed = true; });  // above a deleted subtopic: not considered
    EXPECT_EQ(graph.lowestVisibleAncestorId(node), root.id);
    set([](Branch& b) { b.subtopics[2].isCollapsed = true; });
    // A collapsed subtopic outranks collapsed parent nodes: root is still collapsed here, yet the
    // answer moves from root to own.
    EXPECT_EQ(graph.lowestVisibleAncestorId(node), own.id);
    set([](Branch& b) { b.isCollapsed = true; });
    // The topic encloses both chains, so once collapsed it wins over own and root alike.
    EXPECT_EQ(graph.lowestVisibleAncestorId(node), topic);
    // The topic has to be reopened first, or it would be the answer for filed as well.
    editById(graph, topic, [](Branch& b) {
        b.isCollapsed = false;
        b.subtopics[3].isCollapsed = true;
        b.subtopics[4].isCollapsed = true;
    });
    EXPECT_EQ(graph.lowestVisibleAncestorId(filed), plain.id);  // the outermost collapsed subtopic
    // A node that belongs to no topic has no container to stand in for it, so its own id comes
    // back.
    SiteNode stranger = siteNode({"https://stranger.example/"});
    EXPECT_EQ(graph.lowestVisibleAncestorId(stranger), stranger.id);

    // Membership in the chain does not depend on collapse flags: the topic counts although it was
    // reopened above. The node counts as part of its own chain.
    EXPECT_TRUE(graph.isInAncestorChain(node.id, node));
    EXPECT_TRUE(graph.isInAncestorChain(topic, node));
    EXPECT_TRUE(graph.isInAncestorChain(parent.id, node));
    EXPECT_TRUE(graph.isInAncestorChain(root.id, node));
    EXPECT_TRUE(graph.isInAncestorChain(own.id, node));
    EXPECT_TRUE(graph.isInAncestorChain(outer.id, node));  // deleted subtopics are walked through
    EXPECT_FALSE(graph.isInAncestorChain(plain.id, node));
    EXPECT_FALSE(graph.isInAncestorChain(Uuid::random(), node));
    EXPECT_FALSE(graph.isInAncestorChain(topic, stranger));
}

// ---- Bulk visibility -------------------------------------------------------------------------------

TEST_F(MindmapGraphCollapse, HidingCountsEveryTopicOfTheMapAndShowingRecentTakesTheEightLatestLiveOnes) {
    MindmapGraph& graph = makeGraph();
    const Uuid a = addBranch(graph, "A", {siteNode({"https://a.example/"})}, 1);
    const Uuid b = addBranch(graph, "B", {siteNode({"https://b.example/"})}, 1);
    graph.closeBranch(b);
    const Uuid c = addBranch(graph, "C", {siteNode({"https://c.example/"})}, 2);

    // Hiding goes by map and ignores whether a topic is closed: b is closed and is hidden along
    // with a, while c on map 2 stays visible.
    graph.hideAllBranches();
    EXPECT_TRUE(byId(graph, a).isHidden);
    EXPECT_TRUE(byId(graph, b).isHidden);
    EXPECT_FALSE(byId(graph, c).isHidden);

    // Taken before the call to show that the topic kept on show is not just unhidden but also
    // stamped as touched.
    const Date before = Date::now();
    graph.hideOtherBranches(a);
    EXPECT_FALSE(byId(graph, a).isHidden);
    EXPECT_GT(byId(graph, a).lastInteractedAt, before);
    EXPECT_TRUE(byId(graph, b).isHidden);
    graph.hideOtherBranches(c);  // a topic of another map: the map on show is all hidden
    EXPECT_TRUE(byId(graph, a).isHidden);
    EXPECT_FALSE(byId(graph, c).isHidden);

    // Eleven live topics, all hidden, with distinct recency; a closed one is the most recent.
    std::vector<Uuid> live;
    for (int i = 0; i < 11; ++i) {
        live.push_back(addBranch(graph, "L" + std::to_string(i), {siteNode({"https://l.example/"})}, 1));
        editById(graph, live.back(), [&](Branch& br) {
            br.isHidden = true;
            br.lastInteractedAt = Date::fromUnixSeconds(1'900'000'000 + i);
        });
    }
    // If closed topics competed, b would take one of the eight places with this latest date and L3
    // would stay hidden.
    editById(graph, b, [](Branch& br) { br.lastInteractedAt = Date::fromUnixSeconds(2'000'000'000); });
    // Topic a is live too, so it is dated before the eleven to keep it out of the eight.
    editById(graph, a, [](Branch& br) { br.lastInteractedAt = Date::fromUnixSeconds(1'000'000'000); });
    graph.showRecentBranches();
    // L0 has the oldest date and L10 the newest. The eight latest are L3 to L10, which leaves i =
    // 0, 1 and 2 hidden.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(byId(graph, live[i]).isHidden, i < 3) << i;
    EXPECT_TRUE(byId(graph, b).isHidden);
    EXPECT_TRUE(byId(graph, a).isHidden);
    const auto shownBefore = graph.branches();
    graph.showRecentBranches();
    EXPECT_EQ(graph.branches(), shownBefore) << "the eight latest are on show already";
}

TEST_F(MindmapGraphCollapse, PackingUpTouchesOnlyVisibleLiveTopicsAndTheirLiveSubtopics) {
    MindmapGraph& graph = makeGraph();
    Subtopic live("Live"), gone("Gone");
    gone.deletedAt = Date::now();
    SiteNode node = siteNode({"https://n.example/"});
    const Uuid shown = addBranch(graph, "Shown", {node});
    editById(graph, shown, [&](Branch& b) { b.subtopics = {live, gone}; });
    const Uuid hidden = addBranch(graph, "Hidden", {siteNode({"https://h.example/"})});
    editById(graph, hidden, [](Branch& b) { b.isHidden = true; });
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://c.example/"})});
    graph.closeBranch(closed);
    const Uuid other = addBranch(graph, "Other", {siteNode({"https://o.example/"})}, 2);
    // Planted so that the reset to no value can be seen after packing up; a bulk change has no
    // single item to name.
    graph.lastToggledCollapseId = node.id;

    graph.packUpAllBranches();
    EXPECT_TRUE(byId(graph, shown).isCollapsed);
    EXPECT_TRUE(subtopicOf(graph, shown, live.id).isCollapsed);
    EXPECT_FALSE(subtopicOf(graph, shown, gone.id).isCollapsed);
    // Packing up folds topics and subtopics but leaves site nodes as they were, unlike
    // focusOnRoutes below.
    EXPECT_FALSE(nodeOf(graph, shown, node.id).isCollapsed);
    for (const Uuid& id : {hidden, closed, other}) EXPECT_FALSE(byId(graph, id).isCollapsed);
    EXPECT_FALSE(graph.lastToggledCollapseId.has_value());
    // One bulk call raises the version by one, although a topic and a subtopic both changed.
    EXPECT_EQ(graph.collapseStateVersion.get(), 1);

    graph.unpackAllBranches();
    EXPECT_FALSE(byId(graph, shown).isCollapsed);
    EXPECT_FALSE(subtopicOf(graph, shown, live.id).isCollapsed);
    EXPECT_EQ(graph.collapseStateVersion.get(), 2);
}

TEST_F(MindmapGraphCollapse, FocusCollapsesEverythingVisibleAndOpensOnlyTheRoutesToTheTargets) {
    MindmapGraph& graph = makeGraph();
    Subtopic outer("Outer"), inner("Inner"), elsewhere("Elsewhere");
    inner.parentId = outer.id;
    SiteNode a = siteNode({"https://a.example/"});
    SiteNode b = siteNode({"https://b.example/"}, a.id);
    SiteNode target = siteNode({"https://target.example/"}, b.id, inner.id);
    SiteNode unrelated = siteNode({"https://unrelated.example/"});
    const Uuid topic = addBranch(graph, "T", {a, b, target, unrelated});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {outer, inner, elsewhere}; });
    SiteNode hiddenTarget = siteNode({"https://hidden.example/"});
    const Uuid hidden = addBranch(graph, "Hidden", {hiddenTarget});
    editById(graph, hidden, [](Branch& br) {
        br.isHidden = true;
        br.isCollapsed = true;
    });
    SiteNode cycleA = siteNode({"https://cycle-a.example/"});
    SiteNode cycleB = siteNode({"https://cycle-b.example/"}, cycleA.id);
    // Closes the loop: cycleA's parent is cycleB and cycleB's parent is cycleA. Walking up from
    // inCycle must notice a node it has already met, or it would not end.
    cycleA.parentId = cycleB.id;
    SiteNode inCycle = siteNode({"https://in-cycle.example/"}, cycleA.id);
    const Uuid otherMap = addBranch(graph, "Other", {cycleA, cycleB, inCycle}, 2);

    // The target sits under a > b and inside outer > inner. Both chains open in full, whereas
    // expandPathToSiteNode opens just the node's own subtopic. The target itself ends up
    // collapsed, as it is the end of the route and not a step on it.
    graph.focusOnRoutes({target.id});
    const Branch& t = byId(graph, topic);
    EXPECT_FALSE(t.isCollapsed);
    EXPECT_FALSE(subtopicOf(graph, topic, outer.id).isCollapsed);
    EXPECT_FALSE(subtopicOf(graph, topic, inner.id).isCollapsed);
    EXPECT_TRUE(subtopicOf(graph, topic, elsewhere.id).isCollapsed);
    EXPECT_FALSE(nodeOf(graph, topic, a.id).isCollapsed);
    EXPECT_FALSE(nodeOf(graph, topic, b.id).isCollapsed);
    EXPECT_TRUE(nodeOf(graph, topic, target.id).isCollapsed);
    EXPECT_TRUE(nodeOf(graph, topic, unrelated.id).isCollapsed);
    EXPECT_EQ(graph.lastToggledCollapseId, target.id);
    EXPECT_EQ(graph.collapseStateVersion.get(), 1);

    // A hidden topic opens but stays hidden; another map's route opens through a cycle.
    graph.focusOnRoutes({hiddenTarget.id, inCycle.id, hiddenTarget.id});
    EXPECT_FALSE(byId(graph, hidden).isCollapsed);
    EXPECT_TRUE(byId(graph, hidden).isHidden);
    EXPECT_FALSE(nodeOf(graph, otherMap, cycleA.id).isCollapsed);
    EXPECT_FALSE(nodeOf(graph, otherMap, cycleB.id).isCollapsed);
    EXPECT_TRUE(byId(graph, topic).isCollapsed);  // the map on show is packed up
    // The repeated hiddenTarget at the end of the list does not count again, so inCycle is the
    // last distinct target and the one named.
    EXPECT_EQ(graph.lastToggledCollapseId, inCycle.id);

    // With no targets the map is still packed up and the version still rises, but there is no new
    // id to name, so the previous one stays.
    graph.focusOnRoutes({});
    EXPECT_EQ(graph.lastToggledCollapseId, inCycle.id);
    EXPECT_TRUE(byId(graph, topic).isCollapsed);
    EXPECT_TRUE(nodeOf(graph, topic, a.id).isCollapsed) << "no route stays open";
    EXPECT_EQ(graph.collapseStateVersion.get(), 3);
    // An id found in no topic opens nothing, yet it is recorded as the last toggled and the
    // version goes up once more.
    const Uuid nowhere = Uuid::random();
    graph.focusOnRoutes({nowhere});
    EXPECT_EQ(graph.lastToggledCollapseId, nowhere);
    EXPECT_EQ(graph.collapseStateVersion.get(), 4);
}

}  // namespace
}  // namespace ombrel::test
