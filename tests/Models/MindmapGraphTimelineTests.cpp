/*
 * Checks how a mindmap graph answers questions about past dates and brings old content back: date
 * queries, copying, resurrecting a topic, joining a past site node to a live topic, and restoring
 * a pruned node. The tests build a graph through the fixture, set dates and deletions, then
 * compare ids, links and timestamps. Two rules run through them: a record exists from its creation
 * instant up to, but not including, its deletion instant, and bringing content back makes new
 * records. Many checks are strictly later than an earlier Date::now(), so they need a clock that
 * moves on between readings.
 */
#include "Models/RestructuringFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphTimeline = RestructuringTest;

Date unixDate(double seconds) { return Date::fromUnixSeconds(seconds); }

// Keeps the order of the list, so comparing the result with a vector checks the order of the
// topics as well as which ones are there.
std::vector<Uuid> idsOf(const std::vector<Branch>& list) {
    std::vector<Uuid> out;
    for (const auto& b : list) out.push_back(b.id);
    return out;
}

// ---- Queries ----------------------------------------------------------------------------------

TEST_F(MindmapGraphTimeline, AnEmptyGraphHasNoPastAndReachesBackToNow) {
    MindmapGraph& graph = makeGraph();
    const Date earliest = graph.earliestTimestamp();
    // Taken after the query so that it holds the reading the query itself used. A value saved
    // beforehand would be stale if the clock moves on when it is read.
    const double callTime = clockSeconds;
    EXPECT_EQ(earliest, unixDate(callTime));  // the moment of the call
    EXPECT_TRUE(graph.branchesAt(earliest).empty());
    EXPECT_FALSE(graph.findCurrentLiveVersion(Uuid::random()).has_value());
    EXPECT_FALSE(graph.isSiteNodeDeleted(Uuid::random()));
}

TEST_F(MindmapGraphTimeline, TheEarliestDateCountsTopicsAndSiteNodesDeletedOrNotButNeverTheFuture) {
    MindmapGraph& graph = makeGraph();
    SiteNode older = siteNode({"https://older.example/"});
    // The node is dated 100 million seconds before its topic, so a search over topic dates alone
    // would answer 1'600'000'000 and fail here.
    older.timestamp = unixDate(1'500'000'000);
    const Uuid topic = addBranch(graph, "T", {older});
    editById(graph, topic, [](Branch& b) { b.createdAt = unixDate(1'600'000'000); });
    EXPECT_EQ(graph.earliestTimestamp(), unixDate(1'500'000'000));  // a node older than its topic

    // A closed topic still counts, and by its creation date: the answer is 1'400'000'000, not the
    // deletion date 1'450'000'000. Every step of this test lowers the minimum, so a kind of record
    // that is skipped shows up as the previous step's value.
    const Uuid closed = addBranch(graph, "Closed", {});
    editById(graph, closed, [](Branch& b) {
        b.createdAt = unixDate(1'400'000'000);
        b.deletedAt = unixDate(1'450'000'000);
    });
    EXPECT_EQ(graph.earliestTimestamp(), unixDate(1'400'000'000));
    SiteNode deleted = siteNode({"https://deleted.example/"});
    deleted.timestamp = unixDate(1'300'000'000);
    deleted.softDelete();
    editById(graph, topic, [&](Branch& b) { b.siteNodes.push_back(deleted); });
    EXPECT_EQ(graph.earliestTimestamp(), unixDate(1'300'000'000));

    // The earlier records have to go first: they would hold the minimum at 1'300'000'000 and hide
    // the cap. With one topic dated 4'000'000'000, later than the clock, the answer falls back to
    // the time of the call.
    graph.setBranches({});
    const Uuid future = addBranch(graph, "Future", {});
    editById(graph, future, [](Branch& b) { b.createdAt = unixDate(4'000'000'000); });
    const Date capped = graph.earliestTimestamp();
    const double callTime = clockSeconds;
    EXPECT_EQ(capped, unixDate(callTime));
}

TEST_F(MindmapGraphTimeline, ARecordCountsFromTheInstantItIsCreatedUntilTheInstantItIsDeleted) {
    MindmapGraph& graph = makeGraph();
    const Date d = unixDate(1'700'100'000);
    // Adds a topic with one site node and then overwrites both dates, so that each topic sits
    // exactly on the boundary d or a few seconds to one side of it.
    auto topicAt = [&](const std::string& name, Date created, std::optional<Date> deleted, std::int64_t map = 1) {
        const Uuid id = addBranch(graph, name, {siteNode({"https://x.example/"})}, map);
        editById(graph, id, [&](Branch& b) {
            b.createdAt = created;
            b.deletedAt = deleted;
        });
        return id;
    };
    const Uuid createdAtD = topicAt("created at D", d, std::nullopt);
    const Uuid deletedAtD = topicAt("deleted at D", d.addingSeconds(-10), d);
    const Uuid deletedAfter = topicAt("deleted after D", d.addingSeconds(-10), d.addingSeconds(1));
    const Uuid createdAfter = topicAt("created after D", d.addingSeconds(1), std::nullopt);
    const Uuid otherMap = topicAt("other map", d.addingSeconds(-10), std::nullopt, 2);
    // Neither being hidden nor belonging to another map keeps a topic out of branchesAt. The date
    // alone decides, so this topic is in the expected list, and callers that want one map must
    // filter the result.
    editById(graph, otherMap, [](Branch& b) { b.isHidden = true; });
    // A node added after D still comes back with the topic: callers filter by date.
    editById(graph, deletedAfter, [&](Branch& b) { b.siteNodes.push_back(siteNode({"https://later.example/"})); });

    const auto past = graph.branchesAt(d);
    // Creation at d counts as existing and deletion at d does not, so the first topic is in and
    // the second is out. Deletion at d+1 leaves the third in, creation at d+1 keeps the fourth
    // out. The result follows the order in which the topics were added.
    EXPECT_EQ(idsOf(past), (std::vector<Uuid>{createdAtD, deletedAfter, otherMap}));
    EXPECT_EQ(past[1].siteNodes.size(), 2u);
    (void)deletedAtD;
    (void)createdAfter;

    // The same boundaries hold for subtopics, site nodes and pages.
    Subtopic born("Born at D");
    born.createdAt = d;
    Subtopic gone("Gone at D");
    gone.createdAt = d.addingSeconds(-5);
    gone.deletedAt = d;
    // This branch is never added to the graph: subtopicsAt works on the branch it is handed, while
    // siteNodesAt and pagesAt are asked of the record itself.
    Branch holder;
    holder.subtopics = {born, gone};
    SiteNode nodeBorn = siteNode({"https://a.example/"});
    nodeBorn.timestamp = d;
    SiteNode nodeGone = siteNode({"https://b.example/"});
    nodeGone.timestamp = d.addingSeconds(-5);
    nodeGone.deletedAt = d;
    holder.siteNodes = {nodeBorn, nodeGone};
    EXPECT_EQ(graph.subtopicsAt(d, holder).size(), 1u);
    EXPECT_EQ(graph.subtopicsAt(d, holder)[0].id, born.id);
    ASSERT_EQ(holder.siteNodesAt(d).size(), 1u);
    EXPECT_EQ(holder.siteNodesAt(d)[0].id, nodeBorn.id);
    Page visited = page("https://p.example/1");
    visited.timestamp = d;
    Page closed = page("https://p.example/2");
    closed.timestamp = d.addingSeconds(-5);
    closed.deletedAt = d;
    SiteNode pages(std::vector<Page>{visited, closed});
    ASSERT_EQ(pages.pagesAt(d).size(), 1u);
    EXPECT_EQ(pages.pagesAt(d)[0].id, visited.id);
}

TEST_F(MindmapGraphTimeline, APastTopicLeadsToItsLiveVersionThroughResurrections) {
    MindmapGraph& graph = makeGraph();
    // Adds a topic, records which topic it was resurrected from, and closes it when live is false.
    // The link points from the newer topic to the older one, so finding the live version means
    // following the links backwards.
    auto topic = [&](const std::string& name, std::optional<Uuid> from, bool live) {
        const Uuid id = addBranch(graph, name, {});
        editById(graph, id, [&](Branch& b) {
            b.resurrectedFromBranchId = from;
            if (!live) b.deletedAt = Date::now();
        });
        return id;
    };
    const Uuid plain = topic("Plain", std::nullopt, true);
    EXPECT_EQ(graph.findCurrentLiveVersion(plain)->id, plain);

    // X and Y are closed and Z is live, with Z made from Y and Y from X. The search must pass
    // through the closed Y to reach Z instead of giving up at the first closed resurrection.
    const Uuid x = topic("X", std::nullopt, false);
    const Uuid y = topic("Y", x, false);
    const Uuid z = topic("Z", y, true);
    EXPECT_EQ(graph.findCurrentLiveVersion(x)->id, z);

    // Every topic on this chain is closed, so the search ends without an answer. The id of the
    // second topic is not needed.
    const Uuid dead = topic("Dead", std::nullopt, false);
    topic("Dead again", dead, false);
    EXPECT_FALSE(graph.findCurrentLiveVersion(dead).has_value());

    // A live topic that was also resurrected: the first live resurrection wins.
    const Uuid both = topic("Both", std::nullopt, true);
    const Uuid first = topic("First", both, true);
    topic("Second", both, true);
    // Being live does not make a topic its own answer here, as it did for Plain: a live
    // resurrection takes precedence over the topic it was made from.
    EXPECT_EQ(graph.findCurrentLiveVersion(both)->id, first);

    // Damaged links that loop end the search.
    const Uuid loopA = topic("Loop A", std::nullopt, false);
    const Uuid loopB = topic("Loop B", loopA, false);
    // The loop can be closed only now, because Loop B had no id when Loop A was made. Both are
    // closed, so a search that did not remember where it had been would go from A to B to A
    // without end.
    editById(graph, loopA, [&](Branch& b) { b.resurrectedFromBranchId = loopB; });
    EXPECT_FALSE(graph.findCurrentLiveVersion(loopA).has_value());
}

TEST_F(MindmapGraphTimeline, OnlyASiteNodesOwnDeletionDateMakesItDeleted) {
    MindmapGraph& graph = makeGraph();
    SiteNode liveInClosed = siteNode({"https://a.example/"});
    const Uuid closed = addBranch(graph, "Closed", {liveInClosed});
    // Sets the date of the topic alone. The node inside keeps an empty deletedAt, and the query
    // must not treat the closed topic as a deletion of its nodes.
    editById(graph, closed, [](Branch& b) { b.deletedAt = Date::now(); });
    SiteNode deleted = siteNode({"https://b.example/"});
    deleted.softDelete();
    addBranch(graph, "Live", {deleted});
    EXPECT_FALSE(graph.isSiteNodeDeleted(liveInClosed.id));
    EXPECT_TRUE(graph.isSiteNodeDeleted(deleted.id));
    // An id that is in no topic also answers false, so false does not prove that the node exists.
    EXPECT_FALSE(graph.isSiteNodeDeleted(Uuid::random()));
}

// ---- Copying content for a new topic ------------------------------------------------------------

TEST_F(MindmapGraphTimeline, CopiedContentSharesNoIdAndKeepsItsLinksAmongTheCopies) {
    MindmapGraph& graph = makeGraph();
    Subtopic parentSub("Parent");
    Subtopic childSub("Child", parentSub.id);
    SiteNode parent = siteNode({"https://p.example/"}, std::nullopt, parentSub.id);
    SiteNode child = siteNode({"https://c.example/1", "https://c.example/2", "https://c.example/3"}, parent.id, childSub.id);
    const Date d = unixDate(1'700'100'000);
    child.pages[0].timestamp = d;  // first visited exactly at the date: copied
    child.pages[0].pinnedAt = unixDate(1'650'000'000);
    child.pages[0].loadOnStartupAt = unixDate(1'650'000'001);
    child.pages[0].pinSortIndex = 1;
    child.pages[0].startupSortIndex = 2;
    child.pages[0].boundWebViewId = Uuid::random();
    child.pages[1].timestamp = d.addingSeconds(-5);
    child.pages[1].deletedAt = d;  // deleted exactly at the date: left out
    child.pages[2].timestamp = d.addingSeconds(1);
    // With no seed stored on the source, the copy has to write down the source's effectiveSeed(),
    // which is compared further down.
    child.seedCharacter.reset();
    // Both links name ids that are not among the copied records. The copy must drop them, not keep
    // pointing outside itself.
    SiteNode orphan = siteNode({"https://o.example/"}, Uuid::random(), Uuid::random());

    // Children listed before their parents.
    const auto first = graph.copyBranchContent({child, parent, orphan}, {childSub, parentSub}, d);
    const auto second = graph.copyBranchContent({child, parent, orphan}, {childSub, parentSub}, d);
    ASSERT_EQ(first.siteNodes.size(), 3u);
    ASSERT_EQ(first.subtopics.size(), 2u);
    // Starts with the ids of the source nodes and subtopics. insert() reports false for an id
    // already in the set, so this catches a clash with those, within one copy, and between the two
    // copies.
    std::set<Uuid> seen{parent.id, child.id, orphan.id, parentSub.id, childSub.id};
    for (const auto& copy : {first, second}) {
        for (const auto& s : copy.subtopics) EXPECT_TRUE(seen.insert(s.id).second);
        for (const auto& n : copy.siteNodes) {
            EXPECT_TRUE(seen.insert(n.id).second);
            for (const auto& p : n.pages) EXPECT_TRUE(seen.insert(p.id).second);
        }
    }
    // Copies come back in the order of the input: child, parent, orphan for the nodes, and
    // childSub, parentSub for the subtopics. The indexes below rely on that.
    const SiteNode& childCopy = first.siteNodes[0];
    EXPECT_EQ(childCopy.parentId, first.siteNodes[1].id);
    EXPECT_EQ(childCopy.subtopicId, first.subtopics[0].id);
    EXPECT_EQ(first.subtopics[0].parentId, first.subtopics[1].id);
    EXPECT_EQ(first.subtopics[0].createdAt, childSub.createdAt);
    EXPECT_FALSE(first.siteNodes[2].parentId.has_value());    // its parent was not copied
    EXPECT_FALSE(first.siteNodes[2].subtopicId.has_value());  // nor its subtopic
    EXPECT_EQ(childCopy.seedCharacter, child.effectiveSeed());
    // Of three pages one is left: page 0 was first visited at d, page 1 was deleted at d, and page
    // 2 appeared at d+1.
    ASSERT_EQ(childCopy.pages.size(), 1u);
    const Page& kept = childCopy.pages[0];
    EXPECT_EQ(kept.url, child.pages[0].url);
    // Pins and startup marks travel with the page, including their sort positions. The web view
    // binding does not, so the copy and its source never claim the same view.
    EXPECT_EQ(kept.pinnedAt, child.pages[0].pinnedAt);
    EXPECT_EQ(kept.loadOnStartupAt, child.pages[0].loadOnStartupAt);
    EXPECT_EQ(kept.pinSortIndex, 1);
    EXPECT_EQ(kept.startupSortIndex, 2);
    EXPECT_FALSE(kept.boundWebViewId.has_value());
    for (const auto& n : first.siteNodes) EXPECT_FALSE(n.deletedAt.has_value());

    // Nothing to copy is an ordinary case that gives empty lists, not a failure.
    const auto none = graph.copyBranchContent({}, {}, std::nullopt);
    EXPECT_TRUE(none.siteNodes.empty());
    EXPECT_TRUE(none.subtopics.empty());
}

TEST_F(MindmapGraphTimeline, CopiesAreNewRecordsStampedNowOpenAndNotYetRefined) {
    MindmapGraph& graph = makeGraph();
    Subtopic sub("Refined");
    // The source is given values that differ from the expected ones wherever a field must be
    // reset, so a field that is merely copied fails the checks below.
    sub.createdAt = unixDate(1'600'000'000);
    sub.lastInteractedAt = unixDate(1'600'000'100);
    sub.nameLastRefined = unixDate(1'600'000'200);
    sub.pageCountAtLastRefinement = 7;
    sub.isCollapsed = true;
    SiteNode node = siteNode({"https://n.example/"}, std::nullopt, sub.id);
    node.timestamp = unixDate(1'600'000'000);
    node.isCollapsed = true;
    node.originSearchQuery = "what was searched";

    const Date before = Date::now();
    const auto copy = graph.copyBranchContent({node}, {sub}, std::nullopt);
    ASSERT_EQ(copy.subtopics.size(), 1u);
    ASSERT_EQ(copy.siteNodes.size(), 1u);
    const Subtopic& s = copy.subtopics[0];
    EXPECT_EQ(s.createdAt, sub.createdAt);  // a subtopic keeps when it was made
    EXPECT_GT(s.lastInteractedAt, before);
    EXPECT_FALSE(s.nameLastRefined.has_value());
    EXPECT_EQ(s.pageCountAtLastRefinement, 0);
    EXPECT_TRUE(s.isCollapsed);  // kept as the source had it
    const SiteNode& n = copy.siteNodes[0];
    EXPECT_GT(n.timestamp, before);
    // Site nodes and subtopics differ here: a copied node is opened, while the subtopic above
    // stays collapsed. The search query that led to the source node is not carried over either.
    EXPECT_FALSE(n.isCollapsed);
    EXPECT_FALSE(n.originSearchQuery.has_value());
}

// ---- Resurrection --------------------------------------------------------------------------------

TEST_F(MindmapGraphTimeline, ResurrectingATopicCopiesItAsItStoodAtTheDateIntoANewTopic) {
    MindmapGraph& graph = makeGraph();
    Subtopic early("Early"), late("Late");
    SiteNode node = siteNode({"https://n.example/1", "https://n.example/2"}, std::nullopt, early.id);
    SiteNode empty = siteNode({"https://e.example/"});
    const Uuid topic = addBranch(graph, "History", {node, empty}, 2, 1.25);
    editById(graph, topic, [&](Branch& b) { b.subtopics = {early}; b.colorIndex = 7; });
    // Splits the history in two: what was built above exists at d, while the edit below stamps its
    // records later. At d the first node therefore has one page and the second none.
    const Date d = Date::now();
    editById(graph, topic, [&](Branch& b) {
        late.createdAt = Date::now();
        b.subtopics.push_back(late);
        b.siteNodes[0].pages[1].timestamp = Date::now();  // visited after the date
        b.siteNodes[1].pages[0].timestamp = Date::now();
    });
    graph.closeBranch(topic);
    // A copy by value, taken after the topic was closed. It carries the deletion date, which the
    // new topic must not inherit, and serves later as the reference that proves the closed topic
    // was left unchanged.
    const Branch historical = byId(graph, topic);
    // Selects nodes by their own dates, not by those of their pages. The second node is included
    // although its only page was visited after d.
    const auto shown = historical.siteNodesAt(d);

    const auto first = graph.resurrectBranch(historical, shown, d);
    ASSERT_TRUE(first.has_value());
    const Branch& made = byId(graph, *first);
    EXPECT_EQ(graph.branches().back().id, *first);
    EXPECT_EQ(made.resurrectedFromBranchId, topic);
    EXPECT_EQ(made.name, "History");
    EXPECT_EQ(made.mapId, 2);
    EXPECT_EQ(made.colorIndex, 7);
    EXPECT_DOUBLE_EQ(made.angle, 1.25);
    EXPECT_FALSE(made.deletedAt.has_value());
    ASSERT_EQ(made.subtopics.size(), 1u);  // "Late" did not exist yet
    EXPECT_EQ(made.subtopics[0].name, "Early");
    ASSERT_EQ(made.siteNodes.size(), 2u);
    EXPECT_EQ(made.siteNodes[0].pages.size(), 1u);
    EXPECT_TRUE(made.siteNodes[1].pages.empty());  // kept, without pages
    EXPECT_EQ(made.siteNodes[0].subtopicId, made.subtopics[0].id);
    EXPECT_EQ(byId(graph, topic), historical);  // history is not touched

    // The same past topic can be resurrected again. Both new topics name the original as their
    // source, not each other, and the live version of the original stays the first one made.
    const auto second = graph.resurrectBranch(historical, shown, d);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_EQ(byId(graph, *second).resurrectedFromBranchId, topic);
    EXPECT_EQ(graph.findCurrentLiveVersion(topic)->id, *first);

    // Without a date: the live subtopics and the live pages.
    const Branch live = byId(graph, *first);
    const auto third = graph.resurrectBranch(live, live.siteNodes, std::nullopt);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(byId(graph, *third).subtopics.size(), 1u);

    const auto countBefore = graph.branches().size();
    // Refused because the graph holds no such topic. The next call is refused because the node
    // does not belong to the given topic. The unchanged count shows that neither leaves a
    // half-made topic behind.
    Branch stranger("Stranger", 1, 0, 0.0);
    EXPECT_FALSE(graph.resurrectBranch(stranger, {}, std::nullopt).has_value());
    SiteNode foreign = siteNode({"https://foreign.example/"});
    EXPECT_FALSE(graph.resurrectBranch(historical, {foreign}, d).has_value());
    EXPECT_EQ(graph.branches().size(), countBefore);
}

TEST_F(MindmapGraphTimeline, AHistoricalSiteNodeJoinsALiveRootNodeOfItsHostOrBecomesANewOne) {
    MindmapGraph& graph = makeGraph();
    SiteNode historical = siteNode({"https://site.example/a", "https://site.example/b", "https://site.example/a#x",
                                    "https://site.example/c"});
    historical.pages[3].deletedAt = Date::now();
    const Uuid past = addBranch(graph, "Past", {historical});
    // Falls after /c was deleted and before the topic is closed. At this date the node has the
    // pages /a, /b and /a#x, which is what the copies below must see even though the topic is
    // closed by then.
    const Date whileOpen = Date::now();
    graph.closeBranch(past);
    const SiteNode old = nodeOf(graph, past, historical.id);

    SiteNode root = siteNode({"https://site.example/b", "https://site.example/a"});
    root.pages[1].deletedAt = Date::now();  // only a deleted match: /a is added
    SiteNode nested = siteNode({"https://site.example/z"}, root.id);
    const Uuid target = addBranch(graph, "Target", {root, nested});
    const Date before = Date::now();

    const auto merged = graph.copySiteNodeToBranch(old, target, whileOpen);
    EXPECT_EQ(merged, root.id);
    // Its pages as they stood (/c was closed before): /a once, /b already there.
    const SiteNode& joined = nodeOf(graph, target, root.id);
    // The address /a#x differs from /a only in its fragment and is not added a second time. Of the
    // historical pages only /a is new, so 2 + 1 gives 3, and the deleted /a of the root node stays
    // in its place.
    ASSERT_EQ(joined.pages.size(), 3u);
    EXPECT_EQ(joined.pages[2].url.absoluteString(), "https://site.example/a");
    EXPECT_FALSE(joined.pages[2].boundWebViewId.has_value());
    EXPECT_GT(joined.pages[2].timestamp, before);  // counted in this node from now on
    // Only /b counts at that earlier moment: the old /a was already deleted and the new /a was not
    // there yet. Joining must not rewrite the past of the live node.
    EXPECT_EQ(joined.pagesAt(before).size(), 1u);
    EXPECT_GT(byId(graph, target).lastInteractedAt, before);

    // Having no page to add is still a success: the call answers with the node it would have
    // joined, so the result does not tell whether anything was added.
    EXPECT_EQ(graph.copySiteNodeToBranch(old, target, unixDate(1)), root.id);  // nothing existed then
    EXPECT_EQ(nodeOf(graph, target, root.id).pages.size(), 3u) << "no page to add";

    // No live root node of the host (a nested or a deleted one does not count): a new root node.
    EXPECT_EQ(graph.copySiteNodeToBranch(old, target, std::nullopt).value_or(Uuid()), root.id);  // nothing live now
    editById(graph, target, [](Branch& b) { b.siteNodes[0].softDelete(); });
    const auto created = graph.copySiteNodeToBranch(old, target, whileOpen);
    ASSERT_TRUE(created.has_value());
    const SiteNode& fresh = nodeOf(graph, target, *created);
    EXPECT_FALSE(fresh.parentId.has_value());
    EXPECT_FALSE(fresh.seedCharacter.has_value());
    EXPECT_EQ(fresh.maturity, 1);
    EXPECT_GT(fresh.timestamp, before);
    // The new node takes /a, /b and /a#x as three pages. Pages that differ only by fragment are
    // folded together when joining an existing node, not when a new one is made.
    EXPECT_EQ(fresh.pages.size(), 3u);
}

TEST_F(MindmapGraphTimeline, HistoricalNodesWithoutAHostNeverMergeAndFileAddressesShareOne) {
    MindmapGraph& graph = makeGraph();
    // The address about:blank has no host, so two such nodes stay apart although their addresses
    // are identical. File addresses name no host here either, yet they count as one group, and the
    // two different paths end up in the same node.
    SiteNode blank = siteNode({"about:blank"});
    SiteNode file = siteNode({"file:///home/one.txt"});
    const Uuid past = addBranch(graph, "Past", {blank, file});
    SiteNode liveBlank = siteNode({"about:blank"});
    SiteNode liveFile = siteNode({"file:///home/two.txt"});
    const Uuid target = addBranch(graph, "Target", {liveBlank, liveFile});
    EXPECT_NE(graph.copySiteNodeToBranch(nodeOf(graph, past, blank.id), target, std::nullopt), liveBlank.id);
    EXPECT_EQ(graph.copySiteNodeToBranch(nodeOf(graph, past, file.id), target, std::nullopt), liveFile.id);
}

TEST_F(MindmapGraphTimeline, CopyingAHistoricalNodeIntoAClosedOrUnknownTopicIsRefused) {
    MindmapGraph& graph = makeGraph();
    SiteNode historical = siteNode({"https://h.example/"});
    const Uuid past = addBranch(graph, "Past", {historical});
    const Uuid closed = addBranch(graph, "Closed", {siteNode({"https://h.example/other"})});
    graph.closeBranch(closed);
    // Settles the changes made by the setup, so that the pending-save check at the end speaks only
    // for the refused calls.
    saveAll(graph);
    const auto before = graph.branches();
    const Uuid unknown = Uuid::random();
    SiteNode stranger = siteNode({"https://stranger.example/"});

    EXPECT_FALSE(graph.copySiteNodeToBranch(historical, unknown, std::nullopt).has_value());
    EXPECT_FALSE(graph.copySiteNodeToBranch(historical, closed, std::nullopt).has_value());
    // Here the target topic is open and the node is the problem: it belongs to no topic of the
    // graph.
    EXPECT_FALSE(graph.copySiteNodeToBranch(stranger, past, std::nullopt).has_value());
    EXPECT_EQ(graph.branches(), before);
    EXPECT_FALSE(graph.hasPendingSave());
}

// ---- Restoring a pruned site node ----------------------------------------------------------------

TEST_F(MindmapGraphTimeline, APrunedNodeComesBackAsNewRecordsWithItsDeletedAncestors) {
    MindmapGraph& graph = makeGraph();
    Subtopic outer("Outer"), removed("Removed");
    removed.parentId = outer.id;
    SiteNode top = siteNode({"https://top.example/"});
    SiteNode grand = siteNode({"https://grand.example/"}, top.id);
    SiteNode parent = siteNode({"https://parent.example/"}, grand.id);
    // The nodes form one chain: top, grand, parent, pruned, child. The node to be restored also
    // sits in the subtopic Removed, which lies inside Outer.
    SiteNode pruned = siteNode({"https://pruned.example/1", "https://pruned.example/2"}, parent.id, removed.id);
    pruned.pages[0].pinnedAt = unixDate(1'650'000'000);
    pruned.pages[0].pinSortIndex = 3;
    pruned.pages[0].boundWebViewId = Uuid::random();
    SiteNode child = siteNode({"https://child.example/"}, pruned.id);
    const Uuid topic = addBranch(graph, "T", {top, grand, parent, pruned, child, siteNode({"https://keep.example/"})});
    editById(graph, topic, [&](Branch& b) { b.subtopics = {outer, removed}; });
    editById(graph, topic, [](Branch& b) { b.siteNodes[3].pages[1].deletedAt = Date::now(); });
    // Passing true takes the nodes below along, so grand, parent, pruned and child are all deleted
    // while top stays live.
    graph.pruneSiteNode(grand.id, true);
    editById(graph, topic, [](Branch& b) { b.subtopics[1].deletedAt = Date::now(); });
    const auto historyBefore = byId(graph, topic);
    const Date before = Date::now();

    const auto restored = graph.restorePrunedSiteNode(pruned.id, topic);
    ASSERT_TRUE(restored.has_value());
    EXPECT_NE(*restored, pruned.id);
    const Branch& branch = byId(graph, topic);
    // Restoring climbs from the node past its deleted ancestors to the first live one, top. Grand,
    // parent and pruned are then appended as copies, outermost first, so 6 nodes become 9. The
    // child is not brought back.
    ASSERT_EQ(branch.siteNodes.size(), historyBefore.siteNodes.size() + 3);
    const SiteNode& grandCopy = branch.siteNodes[branch.siteNodes.size() - 3];
    const SiteNode& parentCopy = branch.siteNodes[branch.siteNodes.size() - 2];
    const SiteNode& prunedCopy = branch.siteNodes.back();
    EXPECT_EQ(prunedCopy.id, *restored);
    EXPECT_EQ(grandCopy.url().absoluteString(), "https://grand.example/");
    EXPECT_EQ(grandCopy.parentId, top.id);  // under the deepest live ancestor
    EXPECT_EQ(parentCopy.parentId, grandCopy.id);
    EXPECT_EQ(prunedCopy.parentId, parentCopy.id);
    // The copy moves up to the enclosing subtopic, which is still live, and does not simply lose
    // its place.
    EXPECT_EQ(prunedCopy.subtopicId, outer.id);  // its own subtopic is gone
    EXPECT_GT(prunedCopy.timestamp, before);
    ASSERT_EQ(prunedCopy.pages.size(), 2u);  // every page, the one closed before too
    for (const auto& page : prunedCopy.pages) {
        EXPECT_FALSE(page.deletedAt.has_value());
        EXPECT_FALSE(page.boundWebViewId.has_value());
    }
    EXPECT_NE(prunedCopy.pages[0].id, pruned.pages[0].id);
    EXPECT_EQ(prunedCopy.pages[0].pinnedAt, unixDate(1'650'000'000));
    EXPECT_EQ(prunedCopy.pages[0].pinSortIndex, 3);
    EXPECT_EQ(prunedCopy.seedCharacter, pruned.effectiveSeed());
    // The deleted records are left as they were; the child stays deleted.
    for (std::size_t i = 0; i < historyBefore.siteNodes.size(); ++i)
        EXPECT_EQ(branch.siteNodes[i], historyBefore.siteNodes[i]);

    // With a live parent only the node comes back; at the top level it stays at the top level.
    graph.pruneSiteNode(*restored, false);
    const std::size_t nodesBefore = byId(graph, topic).siteNodes.size();
    // Saved before the restore, because parentCopy refers into the topic's list of nodes, and
    // appending to that list may move its elements.
    const Uuid parentCopyId = parentCopy.id;
    const auto again = graph.restorePrunedSiteNode(*restored, topic);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(byId(graph, topic).siteNodes.size(), nodesBefore + 1);
    EXPECT_EQ(nodeOf(graph, topic, *again).parentId, parentCopyId);
    graph.pruneSiteNode(top.id, false);
    const auto topAgain = graph.restorePrunedSiteNode(top.id, topic);
    ASSERT_TRUE(topAgain.has_value());
    EXPECT_FALSE(nodeOf(graph, topic, *topAgain).parentId.has_value());
}

TEST_F(MindmapGraphTimeline, APrunedNodeWhoseIdIsLiveAgainHasItsMissingPagesAdded) {
    MindmapGraph& graph = makeGraph();
    SiteNode pruned = siteNode({"https://m.example/a", "https://m.example/b"});
    pruned.softDelete();
    SiteNode live = siteNode({"https://m.example/a"});
    // Gives a deleted and a live record the same id. The restore must find the live one and
    // complete it: /a is already there and only /b is added, with a fresh timestamp.
    live.id = pruned.id;
    const Uuid topic = addBranch(graph, "T", {pruned, live});
    const Date before = Date::now();

    EXPECT_EQ(graph.restorePrunedSiteNode(pruned.id, topic), pruned.id);
    const SiteNode& target = byId(graph, topic).siteNodes[1];
    ASSERT_EQ(target.pages.size(), 2u);
    EXPECT_EQ(target.pages[1].url.absoluteString(), "https://m.example/b");
    EXPECT_GT(target.pages[1].timestamp, before);
    EXPECT_EQ(byId(graph, topic).siteNodes.size(), 2u) << "no new node";
}

TEST_F(MindmapGraphTimeline, RestoringALiveNodeANodeOfAnotherTopicOrIntoAClosedTopicIsRefused) {
    MindmapGraph& graph = makeGraph();
    SiteNode live = siteNode({"https://live.example/"});
    SiteNode pruned = siteNode({"https://pruned.example/"});
    pruned.softDelete();
    const Uuid topic = addBranch(graph, "T", {live, pruned});
    SiteNode elsewhere = siteNode({"https://elsewhere.example/"});
    elsewhere.softDelete();
    addBranch(graph, "Other", {elsewhere});
    SiteNode inClosed = siteNode({"https://closed.example/"});
    const Uuid closed = addBranch(graph, "Closed", {inClosed});
    graph.closeBranch(closed);
    saveAll(graph);
    const auto before = graph.branches();
    // Drops what the setup may have logged. The check below covers the first three refusals, which
    // must stay silent; the one for the closed topic comes after it, so its logging is left open.
    log.clear();

    EXPECT_FALSE(graph.restorePrunedSiteNode(live.id, topic).has_value());
    EXPECT_FALSE(graph.restorePrunedSiteNode(elsewhere.id, topic).has_value());
    EXPECT_FALSE(graph.restorePrunedSiteNode(pruned.id, Uuid::random()).has_value());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(graph.restorePrunedSiteNode(inClosed.id, closed).has_value());
    EXPECT_EQ(graph.branches(), before);
    EXPECT_FALSE(graph.hasPendingSave());
}

}  // namespace
}  // namespace ombrel::test
