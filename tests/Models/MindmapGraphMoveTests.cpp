/*
 * Checks moveBranchToMap, which copies a topic to another map, and upgradeBranchToMap, which turns
 * a topic into a map of its own. Both leave the old topic behind as closed, give the copies fresh
 * ids, switch to the destination map and answer mappings from old to new ids. The tests follow
 * those mappings to reach a copy and then check its links, dates, angle and colour. The moving
 * tests also listen on the default notification center, and the upgrade tests read the shared
 * MapMenuState and the maps table.
 */
#include "Platform/ColorPalette.h"
#include "Models/GraphPlacement.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

namespace ombrel::test {
namespace {

using MindmapGraphMove = GraphTest;

// Closed site nodes are found as well, which the checks on pruned nodes rely on. Gives null when
// the id is absent; the pointer is good only while the topic's list is unchanged.
const SiteNode* nodeWithId(const Branch& branch, const Uuid& id) {
    for (const auto& n : branch.siteNodes)
        if (n.id == id) return &n;
    return nullptr;
}

// Deleted subtopics are found too: the moving test looks up the copy of one.
const Subtopic* findSubtopic(const Branch& branch, const Uuid& id) {
    for (const auto& s : branch.subtopics)
        if (s.id == id) return &s;
    return nullptr;
}

// Works out the expected colour by trying every index except from, which must be a valid index
// into the palette. The strict comparison lets the lowest index win a tie, and starting at -1 lets
// even a distance of 0 count. A palette with no other colour gives -1.
std::int64_t farthestUnusedFrom(ColorPalette palette, std::int64_t from) {
    const auto& colours = colors(palette);
    std::int64_t best = -1;
    double bestDistance = -1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (static_cast<std::int64_t>(i) == from) continue;
        const std::vector<double> a{colours[from].red, colours[from].green, colours[from].blue};
        const std::vector<double> b{colours[i].red, colours[i].green, colours[i].blue};
        if (placement::colorDistance(a, b) > bestDistance) {
            bestDistance = placement::colorDistance(a, b);
            best = static_cast<std::int64_t>(i);
        }
    }
    return best;
}

TEST_F(MindmapGraphMove, MovingReplicatesEveryRecordUnderFreshIdsAndAnswersCompleteMappings) {
    MindmapGraph& graph = makeGraph();
    Subtopic s1("Outer"), s2("Inner");
    // A deleted subtopic nested in a live one: the copy must keep both the nesting and the
    // deletion date.
    s2.parentId = s1.id;
    s2.deletedAt = Date::now();
    SiteNode parent(std::vector<Page>{page("https://p.example/1"), page("https://p.example/2")});
    SiteNode child = node("https://c.example/");
    SiteNode gone = node("https://g.example/");
    child.parentId = parent.id;
    child.subtopicId = s1.id;
    parent.lastViewedPageId = parent.pages[0].id;
    parent.pages[1].deletedAt = Date::now();
    const Uuid webView = Uuid::random();
    parent.pages[0].boundWebViewId = webView;
    parent.pages[0].pinnedAt = Date::now();
    gone.softDelete();
    // Kept aside because the source and the copy must both still show this date after the move,
    // not the time of the move.
    const Date goneAt = *gone.deletedAt;
    // With this order the child is met before its parent has a new id, so copying and relinking in
    // a single pass would miss the link.
    const Uuid source = addBranch(graph, "Travel", {child, parent, gone}, 1);  // child listed before its parent
    editById(graph, source, [&](Branch& b) {
        b.subtopics = {s1, s2};
        b.isPinned = true;
    });

    // The observer stores the current map as it stands on delivery. Finding 2 there shows that the
    // switch comes before the notice.
    std::optional<std::int64_t> mapSeenByObserver;
    nlohmann::json notice;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::didMoveBranchToMap, [&](const platform::Notification& n) {
            notice = n.userInfo;
            mapSeenByObserver = graph.currentMapId.get();
        });

    const auto result = graph.moveBranchToMap(source, 2);
    ASSERT_TRUE(result.has_value());

    // The copy is appended to the end of the topic list, and the closed source keeps its place.
    const Branch& moved = graph.branches().back();
    EXPECT_EQ(moved.id, result->newBranchId);
    EXPECT_EQ(moved.mapId, 2);
    EXPECT_EQ(moved.name, "Travel");
    EXPECT_TRUE(moved.isPinned);
    EXPECT_FALSE(moved.deletedAt.has_value());

    // The deleted subtopic counts as well, and its copy points at the copy of its parent.
    EXPECT_EQ(result->subtopicIdMapping.size(), 2u);
    const Subtopic* inner = findSubtopic(moved, result->subtopicIdMapping.at(s2.id));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parentId, result->subtopicIdMapping.at(s1.id));
    EXPECT_EQ(inner->deletedAt, s2.deletedAt);

    // A move maps pruned site nodes too, unlike a merge. The pages add up to 2 for the parent, 1
    // for the child and 1 for the pruned node.
    ASSERT_EQ(result->siteNodeIdMapping.size(), 3u);
    EXPECT_EQ(result->pageIdMapping.size(), 4u);  // closed pages too
    const SiteNode* childCopy = nodeWithId(moved, result->siteNodeIdMapping.at(child.id));
    const SiteNode* parentCopy = nodeWithId(moved, result->siteNodeIdMapping.at(parent.id));
    const SiteNode* goneCopy = nodeWithId(moved, result->siteNodeIdMapping.at(gone.id));
    ASSERT_TRUE(childCopy && parentCopy && goneCopy);
    EXPECT_EQ(childCopy->parentId, parentCopy->id);
    EXPECT_EQ(childCopy->subtopicId, result->subtopicIdMapping.at(s1.id));
    // The child is given no seed here, so what is checked is that the seed in effect before the
    // move is stored on the copy.
    EXPECT_EQ(childCopy->seedCharacter, child.effectiveSeed());
    // Links to pages are translated as well: the copy remembers its own first page, not the
    // source's.
    EXPECT_EQ(parentCopy->lastViewedPageId, result->pageIdMapping.at(parent.pages[0].id));
    // Pin and deletion dates are copied but the web view binding is not. It stays on the closed
    // source page, as checked further down.
    EXPECT_FALSE(parentCopy->pages[0].boundWebViewId.has_value());
    EXPECT_EQ(parentCopy->pages[0].pinnedAt, parent.pages[0].pinnedAt);
    EXPECT_EQ(parentCopy->pages[1].deletedAt, parent.pages[1].deletedAt);
    EXPECT_EQ(goneCopy->deletedAt, goneAt);

    const Branch& closed = byId(graph, source);
    ASSERT_TRUE(closed.deletedAt.has_value());
    EXPECT_EQ(nodeWithId(closed, gone.id)->deletedAt, goneAt);  // its earlier date stays
    EXPECT_EQ(nodeWithId(closed, parent.id)->pages[0].boundWebViewId, webView);

    EXPECT_EQ(graph.currentMapId.get(), 2);
    EXPECT_EQ(mapSeenByObserver, 2);
    // Ids travel in the notice as strings, and the mappings are JSON objects keyed by the old id.
    // The subtopic mapping is left out of the notice and is found only in the result.
    EXPECT_EQ(notice["fromBranchId"], source.toString());
    EXPECT_EQ(notice["newBranchId"], result->newBranchId.toString());
    EXPECT_EQ(notice["toMapId"], 2);
    EXPECT_EQ(notice["siteNodeIdMapping"][child.id.toString()], result->siteNodeIdMapping.at(child.id).toString());
    EXPECT_EQ(notice["pageIdMapping"].size(), 4u);
    EXPECT_FALSE(notice.contains("subtopicIdMapping"));
}

TEST_F(MindmapGraphMove, AMovedTopicIsPlacedAndColouredAgainstTheTargetMap) {
    MindmapGraph& graph = makeGraph();
    graph.maps.set({mapRecord(1, "Default Map"), mapRecord(2, "Mono", ColorPalette::monochrome)});
    // The map on show uses every colour but 11, so choosing there would answer 11.
    for (int i = 0; i < 11; ++i) {
        // Eleven topics on map 1 take the colours 0 to 10, at angles from 0 to 5.0.
        const Uuid id = addBranch(graph, "Busy " + std::to_string(i), {node("https://busy.example/")}, 1, i * 0.5);
        editById(graph, id, [&](Branch& b) {
            b.colorIndex = i;
            b.isPinned = true;
        });
    }
    // The single topic on the target map, at a quarter of pi with colour 0. The moved topic's
    // place and colour should follow from this one alone.
    const Uuid neighbour = addBranch(graph, "Neighbour", {node("https://n.example/")}, 2, placement::kPi / 4);
    editById(graph, neighbour, [](Branch& b) { b.colorIndex = 0; });
    const Uuid source = addBranch(graph, "Mover", {node("https://m.example/")}, 1, 5.0);

    const auto result = graph.moveBranchToMap(source, 2);
    ASSERT_TRUE(result.has_value());
    const Branch& moved = byId(graph, result->newBranchId);
    // Directly opposite the neighbour: pi/4 minus pi is -3pi/4. The mover's old angle of 5.0 plays
    // no part, and the tolerance absorbs rounding.
    EXPECT_NEAR(moved.angle, -3 * placement::kPi / 4, 1e-12);
    const std::int64_t expected = farthestUnusedFrom(ColorPalette::monochrome, 0);
    EXPECT_NE(expected, 11);  // the map on show would give 11
    EXPECT_EQ(moved.colorIndex, expected);
}

TEST_F(MindmapGraphMove, MovingToItsOwnMapOrAnUnknownTopicDoesNothing) {
    MindmapGraph& graph = makeGraph();
    const Uuid id = addBranch(graph, "A", {node("https://a.example/")}, 1);
    const auto before = graph.branches();
    // Map 1 is where the topic already is. The second call names a map that exists but a topic
    // that does not, and it must not switch to that map either.
    EXPECT_FALSE(graph.moveBranchToMap(id, 1).has_value());
    EXPECT_FALSE(graph.moveBranchToMap(Uuid::random(), 2).has_value());
    EXPECT_EQ(graph.branches(), before);
    EXPECT_EQ(graph.currentMapId.get(), 1);
}

TEST_F(MindmapGraphMove, TwoMovesLeaveTwoClosedTopicsAndChainTheirMappings) {
    MindmapGraph& graph = makeGraph();
    graph.maps.set({mapRecord(1, "One"), mapRecord(2, "Two"), mapRecord(3, "Three")});
    const SiteNode original = node("https://a.example/");
    const Uuid a = addBranch(graph, "A", {original}, 1);
    const auto first = graph.moveBranchToMap(a, 2);
    ASSERT_TRUE(first.has_value());
    // The second move starts from the copy, because the first topic is closed by then.
    const auto second = graph.moveBranchToMap(first->newBranchId, 3);
    ASSERT_TRUE(second.has_value());
    // To follow a site node across both moves, its id has to go through the first mapping and the
    // answer through the second. The second mapping knows nothing of the original id.
    const Uuid middle = first->siteNodeIdMapping.at(original.id);
    EXPECT_TRUE(second->siteNodeIdMapping.count(middle));
    EXPECT_FALSE(second->siteNodeIdMapping.count(original.id));
    int live = 0;
    // Three topics are in the list by now: the original and the copy on map 2, both closed, and
    // the live one on map 3.
    for (const auto& b : graph.branches()) live += b.deletedAt ? 0 : 1;
    EXPECT_EQ(live, 1);
    EXPECT_EQ(graph.branches().back().mapId, 3);
}

// ---- Upgrading a topic to a map -------------------------------------------------------------

TEST_F(MindmapGraphMove, UpgradingMakesOneTopicPerLiveTopLevelSubtopicAndOneForLooseSiteNodes) {
    MindmapGraph& graph = makeGraph();
    // Starting from an empty list leaves the new map as the sole entry that can appear in the menu
    // state.
    graph.maps.set({});
    Subtopic s1("First"), s2("Second"), s3("Third");
    SiteNode a = node("https://a.example/"), b = node("https://b.example/"), c = node("https://c.example/");
    SiteNode loose = node("https://loose.example/");
    a.subtopicId = s1.id;
    b.subtopicId = s2.id;
    c.subtopicId = s3.id;
    // The loose site node stands second in the list, yet its topic is expected last, after those
    // made from subtopics.
    const Uuid old = addBranch(graph, "Research", {a, loose, b, c}, 1);
    editById(graph, old, [&](Branch& br) { br.subtopics = {s1, s2, s3}; });
    std::optional<std::int64_t> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mapCreated, [&](const platform::Notification& n) { announced = n.userInfo["mapId"]; });

    const auto result = graph.upgradeBranchToMap(old, "Research map");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + std::to_string(result->newMapId) +
                    " AND name = 'Research map'"),
              1);
    ASSERT_EQ(result->newBranchIds.size(), 4u);
    // A topic made from a subtopic takes that subtopic's name; the one for loose site nodes takes
    // the old topic's name.
    const std::vector<std::string> names = {"First", "Second", "Third", "Research"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Branch& topic = byId(graph, result->newBranchIds[i]);
        EXPECT_EQ(topic.name, names[i]);
        EXPECT_EQ(topic.mapId, result->newMapId);
        EXPECT_EQ(topic.siteNodes.size(), 1u);
        // The subtopic has become the topic itself, so there is nothing left for the site node to
        // point at.
        EXPECT_FALSE(topic.siteNodes[0].subtopicId.has_value());
    }
    // The first topic on the empty new map stands at pi/4, and the second goes directly opposite
    // at -3pi/4.
    EXPECT_DOUBLE_EQ(byId(graph, result->newBranchIds[0]).angle, placement::kPi / 4);
    EXPECT_NEAR(byId(graph, result->newBranchIds[1]).angle, -3 * placement::kPi / 4, 1e-12);
    EXPECT_EQ(result->siteNodeIdMapping.size(), 4u);
    // The three subtopics turned into topics and were not copied as subtopics, so the mapping has
    // no entries.
    EXPECT_TRUE(result->subtopicIdMapping.empty());
    EXPECT_TRUE(byId(graph, old).deletedAt.has_value());
    EXPECT_EQ(graph.currentMapId.get(), result->newMapId);
    EXPECT_EQ(announced, result->newMapId);
    ASSERT_EQ(MapMenuState::shared().maps.get().size(), 1u);
    EXPECT_EQ(MapMenuState::shared().maps.get()[0].id, result->newMapId);
    EXPECT_TRUE(log.contains("4 new branches"));
}

TEST_F(MindmapGraphMove, UpgradingKeepsNestedSubtopicsOneLevelUp) {
    MindmapGraph& graph = makeGraph();
    Subtopic top("Top"), mid("Mid"), deep("Deep");
    // A chain of three levels with its single site node at the bottom. Top has to be found by
    // climbing from Deep through Mid.
    mid.parentId = top.id;
    deep.parentId = mid.id;
    SiteNode inDeep = node("https://deep.example/");
    inDeep.subtopicId = deep.id;
    const Uuid old = addBranch(graph, "T", {inDeep}, 1);
    editById(graph, old, [&](Branch& b) { b.subtopics = {top, mid, deep}; });

    const auto result = graph.upgradeBranchToMap(old, "M");
    ASSERT_TRUE(result.has_value());
    // With no loose site nodes, no extra topic under the old name is made.
    ASSERT_EQ(result->newBranchIds.size(), 1u);
    const Branch& topic = byId(graph, result->newBranchIds[0]);
    ASSERT_EQ(topic.subtopics.size(), 2u);
    EXPECT_FALSE(topic.subtopics[0].parentId.has_value());  // Mid is now top-level
    // Deep still hangs under Mid, now through the ids of the copies, and the site node follows
    // Deep.
    EXPECT_EQ(topic.subtopics[1].parentId, topic.subtopics[0].id);
    EXPECT_EQ(topic.siteNodes[0].subtopicId, topic.subtopics[1].id);
    EXPECT_EQ(result->subtopicIdMapping.at(deep.id), topic.subtopics[1].id);
}

TEST_F(MindmapGraphMove, UpgradingCarriesLiveSiteNodesUnderClosedOrDanglingSubtopics) {
    MindmapGraph& graph = makeGraph();
    Subtopic top("Top"), closedMid("Closed"), liveUnderClosed("Orphaned"), closedTop("Closed top");
    closedMid.parentId = top.id;
    closedMid.deletedAt = Date::now();
    liveUnderClosed.parentId = closedMid.id;
    closedTop.deletedAt = Date::now();
    SiteNode inClosed = node("https://1.example/"), underClosed = node("https://2.example/");
    SiteNode dangling = node("https://3.example/"), inClosedTop = node("https://4.example/");
    SiteNode closedNode = node("https://5.example/");
    // The first two site nodes lie somewhere below the live Top and belong in its topic, even with
    // a closed subtopic on the way. The third names a subtopic that does not exist and the fourth
    // a closed top-level one, so both count as loose. The fifth is itself closed and stays behind.
    inClosed.subtopicId = closedMid.id;
    underClosed.subtopicId = liveUnderClosed.id;
    dangling.subtopicId = Uuid::random();
    inClosedTop.subtopicId = closedTop.id;
    closedNode.subtopicId = closedMid.id;
    closedNode.softDelete();
    const Uuid old = addBranch(graph, "Old", {inClosed, underClosed, dangling, inClosedTop, closedNode}, 1);
    editById(graph, old, [&](Branch& b) { b.subtopics = {top, closedMid, liveUnderClosed, closedTop}; });

    const auto result = graph.upgradeBranchToMap(old, "M");
    ASSERT_TRUE(result.has_value());
    // One topic for Top and one for the loose site nodes; the closed top-level subtopic gets none.
    ASSERT_EQ(result->newBranchIds.size(), 2u);
    const Branch& fromTop = byId(graph, result->newBranchIds[0]);
    const Branch& fromLoose = byId(graph, result->newBranchIds[1]);
    EXPECT_EQ(fromTop.name, "Top");
    ASSERT_EQ(fromTop.siteNodes.size(), 2u);
    EXPECT_EQ(fromTop.siteNodes[0].url().absoluteString(), "https://1.example/");
    EXPECT_EQ(fromTop.siteNodes[1].url().absoluteString(), "https://2.example/");
    // Its subtopic was closed, so the site node sits directly in the new topic.
    EXPECT_FALSE(fromTop.siteNodes[0].subtopicId.has_value());
    EXPECT_EQ(fromLoose.name, "Old");
    ASSERT_EQ(fromLoose.siteNodes.size(), 2u);
    EXPECT_EQ(fromLoose.siteNodes[0].url().absoluteString(), "https://3.example/");
    EXPECT_EQ(fromLoose.siteNodes[1].url().absoluteString(), "https://4.example/");
    EXPECT_EQ(result->siteNodeIdMapping.size(), 4u);
    EXPECT_FALSE(result->siteNodeIdMapping.count(closedNode.id));
}

TEST_F(MindmapGraphMove, UpgradedSiteNodesKeepParentsOnlyWithinTheirNewTopic) {
    MindmapGraph& graph = makeGraph();
    Subtopic s("S");
    SiteNode root = node("https://root.example/");
    SiteNode childElsewhere = node("https://child.example/");
    SiteNode grandchild = node("https://grand.example/");
    childElsewhere.parentId = root.id;
    childElsewhere.subtopicId = s.id;
    grandchild.parentId = childElsewhere.id;
    grandchild.subtopicId = s.id;
    // The root has no subtopic and goes to the loose topic, while the other two go to S. The
    // grandchild comes before its parent in the list, so that link again needs ids assigned ahead
    // of the relinking.
    const Uuid old = addBranch(graph, "Old", {grandchild, root, childElsewhere}, 1);
    editById(graph, old, [&](Branch& b) { b.subtopics = {s}; });

    const auto result = graph.upgradeBranchToMap(old, "M");
    ASSERT_TRUE(result.has_value());
    // Topics made from subtopics come first in the answer, so index 0 is the one for S.
    const Branch& group = byId(graph, result->newBranchIds[0]);
    ASSERT_EQ(group.siteNodes.size(), 2u);
    EXPECT_EQ(group.siteNodes[0].parentId, result->siteNodeIdMapping.at(childElsewhere.id));  // listed first
    EXPECT_FALSE(group.siteNodes[1].parentId.has_value());  // its parent went to the other topic
}

TEST_F(MindmapGraphMove, AFailedMapInsertChangesNothing) {
    MindmapGraph& graph = makeGraph();
    const Uuid old = addBranch(graph, "Old", {node("https://a.example/")}, 1);
    const auto before = graph.branches();
    // Closed after seeding, so the upgrade is the step that meets the failure. It must then answer
    // nothing, keep the old topic open and add no map to the two that makeGraph set up.
    db.close();
    EXPECT_FALSE(graph.upgradeBranchToMap(old, "M").has_value());
    EXPECT_EQ(graph.branches(), before);
    EXPECT_EQ(graph.maps.get().size(), 2u);
}

}  // namespace
}  // namespace ombrel::test
