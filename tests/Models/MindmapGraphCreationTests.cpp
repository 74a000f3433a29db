/*
 * Exercises how a MindmapGraph makes topics and edits them afterwards. Creation picks an angle and
 * a colour from the topics already on the target map, closes old unpinned topics when the map is
 * at its cap, appends the new one and announces it through onBranchCreated. The fixture's cap
 * drives the closing, with recency set by hand through editById so that the order is known. The
 * second suite covers appearance, maturity, visits and the active half. Throughout, the tests tell
 * apart changes written at once, read with count, from those left to the debounced save.
 */
#include "Platform/ColorPalette.h"
#include "Models/GraphPlacement.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <cmath>
#include <functional>

namespace ombrel::test {
namespace {

using MindmapGraphCreation = GraphTest;

// Works out the colour a second topic should get: the palette entry farthest from entry 0, which
// the first topic takes. It measures with placement::colorDistance itself, so the tests check the
// choice and not the distance formula. With a palette of one colour the loop does not run and the
// result is 1.
std::int64_t farthestFromColourZero() {
    const auto& palette = colors(ColorPalette::defaultPalette);
    std::int64_t best = 1;
    double bestDistance = -1;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const std::vector<double> a{palette[0].red, palette[0].green, palette[0].blue};
        const std::vector<double> b{palette[i].red, palette[i].green, palette[i].blue};
        const double d = placement::colorDistance(a, b);
        // The strict comparison keeps the lowest index on a tie: distances 0.2, 0.5, 0.5 for
        // entries 1 to 3 give 2. Starting from -1 lets even a distance of 0 be accepted.
        if (d > bestDistance) {
            bestDistance = d;
            best = static_cast<std::int64_t>(i);
        }
    }
    return best;
}

TEST_F(MindmapGraphCreation, FirstTopicOfEmptyMapSitsAtQuarterTurnWithColourZero) {
    MindmapGraph& graph = makeGraph();
    std::optional<Branch> announced;
    // The callback is set before the creation and keeps a copy, so the test can require that the
    // announced record equals the returned one in full.
    graph.onBranchCreated = [&](const Branch& b) { announced = b; };
    const SiteNode first = node("https://news.example/a");

    const Branch created = graph.createNewBranch("News", first);

    EXPECT_DOUBLE_EQ(created.angle, placement::kPi / 4);
    EXPECT_EQ(created.colorIndex, 0);
    EXPECT_EQ(created.mapId, 1);
    EXPECT_EQ(created.siteNodes, std::vector<SiteNode>{first});
    EXPECT_TRUE(created.isActive);
    EXPECT_FALSE(created.pendingNaming);
    ASSERT_EQ(graph.branches().size(), 1u);
    EXPECT_EQ(graph.branches().back(), created);
    EXPECT_EQ(announced, created);
}

TEST_F(MindmapGraphCreation, TheMapAsOfTheFirstSiteNodesMakingShowsItInItsTopic) {
    MindmapGraph& graph = makeGraph();
    const SiteNode first = node("https://news.example/a");  // the clock moves on at each reading

    // The topic must take its creation date from the site node. A fresh clock reading would be
    // later than the node's timestamp, and at the timeline's far end the topic would not exist yet
    // although its node does.
    const Branch created = graph.createNewBranch("News", first);

    EXPECT_EQ(created.createdAt, first.timestamp);
    EXPECT_EQ(graph.branches().back().createdAt, first.timestamp);
    // The timeline's far end is the site node's instant: the topic stands there with it.
    const Date farEnd = graph.earliestTimestamp();
    const auto then = graph.branchesAt(farEnd);
    ASSERT_EQ(then.size(), 1u);
    ASSERT_EQ(then[0].siteNodes.size(), 1u);
    EXPECT_TRUE(then[0].siteNodes[0].existsAt(farEnd));
}

TEST_F(MindmapGraphCreation, SecondTopicTakesTheOppositeSlotAndTheMostDistinctColour) {
    MindmapGraph& graph = makeGraph();
    graph.createNewBranch("One", node("https://one.example/"));
    const Branch second = graph.createNewBranch("Two", node("https://two.example/"));
    // The opposite of pi/4 is pi/4 - pi = -3pi/4, expressed as a negative angle and not as 5pi/4.
    // The tolerance allows for rounding in that arithmetic.
    EXPECT_NEAR(second.angle, -3 * placement::kPi / 4, 1e-12);
    EXPECT_EQ(second.colorIndex, farthestFromColourZero());
    // Only the more recent half of the map stays active.
    EXPECT_FALSE(graph.branches()[0].isActive);
    // Half of two topics is one, and the second is the more recent, so the first loses its active
    // flag as a side effect of the creation.
    EXPECT_TRUE(graph.branches()[1].isActive);
}

TEST_F(MindmapGraphCreation, NewTopicIsPlacedInTheMapOnShow) {
    MindmapGraph& graph = makeGraph();
    // This topic takes the first slot on map 2. If placement looked at map 1, which is empty, the
    // new topic would land at pi/4 and not opposite.
    addBranch(graph, "Elsewhere", {node("https://x.example/")}, 2, placement::kPi / 4);
    graph.currentMapId.set(2);
    const Branch created = graph.createNewBranch("Here", node("https://y.example/"));
    EXPECT_EQ(created.mapId, 2);
    EXPECT_NEAR(created.angle, -3 * placement::kPi / 4, 1e-12);
}

// An agent's topic goes to the map it names, placed among that map's topics, in the
// colour it asks for or the one placement picks; the map on show stays as it is.
TEST_F(MindmapGraphCreation, AnEmptyTopicIsPlacedInTheMapItNamesInTheColourAskedOrPicked) {
    // The body runs twice: without a colour the picked one is expected, and with 7 the request
    // wins over the pick.
    const std::optional<std::int64_t> asked[] = {std::nullopt, 7};
    for (const auto& colour : asked) {
        MindmapGraph& graph = makeGraph();
        addBranch(graph, "Elsewhere", {node("https://x.example/")}, 2, placement::kPi / 4);
        std::optional<Branch> announced;
        graph.onBranchCreated = [&](const Branch& b) { announced = b; };
        // Asked before the topic is made, so that the new topic's own colour and angle cannot
        // influence the answer it is compared with.
        const std::int64_t picked = graph.getBestColorIndexForAngle(-3 * placement::kPi / 4, 2);

        const Branch created = graph.createEmptyTopic("Kites", 2, colour);

        EXPECT_EQ(created.mapId, 2);
        EXPECT_EQ(graph.currentMapId.get(), 1);
        EXPECT_NEAR(created.angle, -3 * placement::kPi / 4, 1e-12);
        EXPECT_EQ(created.colorIndex, colour.value_or(picked));
        EXPECT_TRUE(created.siteNodes.empty());
        EXPECT_FALSE(created.pendingNaming);
        EXPECT_EQ(graph.branches().back(), created);
        EXPECT_EQ(announced, created);
    }
}

// Whichever way a topic is made (from a site node, empty in a map not on show, by name),
// it waits for its name, and for a refinement, exactly when it is made under the placeholder.
TEST_F(MindmapGraphCreation, OnlyTheExactPlaceholderNameWaitsForNaming) {
    // The near misses differ from the placeholder by case, by one missing dot and by a trailing
    // space, so the comparison must neither fold case nor trim.
    const std::pair<const char*, bool> cases[] = {
        {"Loading...", true}, {"loading...", false}, {"Loading..", false}, {"Loading... ", false}};
    const std::pair<const char*, std::function<Branch(MindmapGraph&, const std::string&)>> ways[] = {
        {"from a site node", [](MindmapGraph& g, const std::string& n) {
             return g.createNewBranch(n, node("https://a.example/"));
         }},
        {"empty, in a map not on show", [](MindmapGraph& g, const std::string& n) {
             return g.createEmptyTopic(n, 2, std::nullopt);
         }},
        {"by name", [](MindmapGraph& g, const std::string& n) {
             g.addSiteNodeToBranchByName(n, node("https://b.example/"));
             // Filing by name is not used for a return value here; the topic it made is read as
             // the last one in the list, where new topics are appended.
             return g.branches().back();
         }},
    };
    for (const auto& [way, make] : ways)
        for (const auto& [name, pending] : cases) {
            // Each of the twelve combinations gets a graph of its own. In a shared one, filing by
            // name would find the topic that an earlier way made under the same name and would
            // create nothing.
            MindmapGraph& graph = makeGraph();
            addBranch(graph, "Elsewhere", {node("https://x.example/")}, 2, placement::kPi / 4);
            const Branch created = make(graph, name);
            EXPECT_EQ(created.name, name) << way;
            EXPECT_EQ(created.awaitsName(), pending) << way << ": " << name;
            EXPECT_EQ(created.needsRefinement, pending) << way << ": " << name;
            EXPECT_EQ(graph.branches().back(), created) << way << ": " << name;
        }
}

TEST_F(MindmapGraphCreation, CapClosesTheLeastRecentlyTouchedUnpinnedTopicAndNeverAPinnedOne) {
    cap = 8;
    MindmapGraph& graph = makeGraph();
    std::vector<Uuid> unpinned;
    std::vector<Uuid> pinned;
    for (int i = 0; i < 2; ++i) {
        pinned.push_back(addBranch(graph, "Pinned " + std::to_string(i), {node("https://p.example/")}));
        editById(graph, pinned.back(), [&](Branch& b) {
            b.isPinned = true;
            b.lastInteractedAt = Date::fromUnixSeconds(100 + i);  // older than every unpinned topic
        });
    }
    // Created in an order that is not the order of recency.
    const int touched[] = {5, 3, 7, 1, 6, 2, 8, 4};
    for (int t : touched) {
        unpinned.push_back(addBranch(graph, "T" + std::to_string(t), {node("https://t.example/")}));
        editById(graph, unpinned.back(), [&](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(1000 + t); });
    }
    std::vector<std::string> closedNotices;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::branchClosed,
        [&](const platform::Notification& n) { closedNotices.push_back(n.userInfo["branchId"]); });

    // The pinned topics are older, at 100 and 101, but are no candidates, so the next to close is
    // T1.
    EXPECT_EQ(graph.nextAutoCloseBranchId(), unpinned[3]);
    graph.createNewBranch("New", node("https://new.example/"));

    EXPECT_TRUE(byId(graph, unpinned[3]).deletedAt.has_value());  // "T1", touched longest ago
    for (const auto& id : pinned) EXPECT_FALSE(byId(graph, id).deletedAt.has_value());
    // Eight unpinned topics are at the cap already: one is closed to make room and one is added,
    // which gives 8 again. The two pinned topics are not counted.
    EXPECT_EQ(graph.unpinnedLiveCount(1), 8);
    EXPECT_EQ(closedNotices, std::vector<std::string>{unpinned[3].toString()});
}

// The oldest topic of a map at the cap holds a page in each of these states; a topic
// holding a pinned page is passed over (the next oldest goes) and its page is still a
// live pin of a live topic when the map is read back from its file, as at a restart.
TEST_F(MindmapGraphCreation, TheCapKeepsATopicThatHoldsAPinnedPageOpen) {
    struct Case {
        const char* what;
        bool pinned;
        bool pageClosed;
        bool siteNodeClosed;
        // Whether the oldest topic should stay open. It holds just for a live pinned page in a
        // live site node.
        bool kept;
    };
    const Case cases[] = {
        {"a pinned page", true, false, false, true},
        {"a page no longer pinned", false, false, false, false},
        {"a pinned page since closed", true, true, false, false},
        {"a pinned page of a closed site node", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graphs.clear();
        // The cases share one database, so rows left from the previous case would mix with this
        // one. Pages go first, then site nodes, then topics, so that no row is left pointing at a
        // deleted parent.
        for (const char* table : {"pages", "site_nodes", "branches"}) db.execute(std::string("DELETE FROM ") + table);
        cap = 8;
        MindmapGraph& graph = makeGraph();
        // The oldest, then the eight the cap counts whatever the first one holds.
        std::vector<Uuid> topics;
        for (int i = 0; i < 9; ++i) {
            SiteNode held = node("https://t" + std::to_string(i) + ".example/");
            if (i == 0) {
                // Only the first topic's page is varied. The pin is dated 50 and the closings 60,
                // so in those cases the page was pinned before it or its site node was closed.
                held.pages[0].pinnedAt = c.pinned ? std::optional<Date>(Date::fromUnixSeconds(50)) : std::nullopt;
                if (c.pageClosed) held.pages[0].deletedAt = Date::fromUnixSeconds(60);
                if (c.siteNodeClosed) held.deletedAt = Date::fromUnixSeconds(60);
                held.pages.push_back(page("https://t0.example/other"));  // the node keeps a live page
            }
            topics.push_back(addBranch(graph, "T" + std::to_string(i), {held}));
            editById(graph, topics.back(), [&](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(1000 + i); });
        }
        // Index 0 is the page whose pin was varied, since the other page was appended after it.
        // The id is kept to recognise the page after loading.
        const Uuid pinnedPage = byId(graph, topics[0]).siteNodes[0].pages[0].id;
        EXPECT_EQ(graph.nextAutoCloseBranchId(), c.kept ? topics[1] : topics[0]);

        graph.createNewBranch("New", node("https://new.example/"));

        EXPECT_EQ(byId(graph, topics[0]).isLive(), c.kept);
        // T1 closes in either case. If T0 is kept it is not counted, so eight count and one must
        // go: T1. Otherwise nine count and two must go to leave seven: T0 and T1. T2 stays open
        // both times.
        EXPECT_FALSE(byId(graph, topics[1]).isLive());
        EXPECT_TRUE(byId(graph, topics[2]).isLive());
        runSave(graph);
        MindmapGraph& restarted = loadGraph();
        const auto found = std::find_if(restarted.branches().begin(), restarted.branches().end(),
                                        [&](const Branch& b) { return b.id == topics[0]; });
        // Stops the test before found is dereferenced at the end of the list. Closed topics must
        // be found too, since closing marks a topic and does not remove its row.
        ASSERT_NE(found, restarted.branches().end()) << count("SELECT COUNT(*) FROM branches");
        EXPECT_EQ(found->isLive(), c.kept);
        if (c.kept) {
            EXPECT_TRUE(found->holdsPinnedPage());
            EXPECT_EQ(found->siteNodes[0].pages[0].id, pinnedPage);
        }
    }
}

TEST_F(MindmapGraphCreation, LoweringTheCapClosesAsManyTopicsAsNeededAtTheNextCreation) {
    cap = 12;
    MindmapGraph& graph = makeGraph();
    for (int i = 0; i < 12; ++i) addBranch(graph, "T" + std::to_string(i), {node("https://t.example/")});
    // Lowering the cap closes nothing by itself; the new value takes effect when the next topic is
    // made.
    cap = 8;
    EXPECT_EQ(graph.unpinnedLiveCount(1), 12);  // nothing happens before a creation
    graph.createNewBranch("New", node("https://new.example/"));
    // Twelve topics have to shrink to seven to leave room, so five are closed, and the new one
    // brings the count to 8. Those closed are T0 to T4, the ones added first.
    EXPECT_EQ(graph.unpinnedLiveCount(1), 8);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(graph.branches()[i].deletedAt.has_value()) << i;
    EXPECT_FALSE(graph.branches()[5].deletedAt.has_value());
}

TEST_F(MindmapGraphCreation, AMapFarOverTheCapIsBroughtUnderItWithOneChangeNotice) {
    // A profile with hundreds of open topics: closing them one notice at a time had every
    // observer (the map's layout, the save) run once per topic on the main thread.
    cap = 8;
    MindmapGraph& graph = makeGraph();
    std::vector<Uuid> ids;
    for (int i = 0; i < 40; ++i) {
        ids.push_back(addBranch(graph, "T" + std::to_string(i), {node("https://t.example/")}));
        // Touched newest first, so the oldest are at the end of the list.
        editById(graph, ids.back(), [&](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(5000 - i); });
    }
    std::vector<std::string> closedNotices;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::branchClosed,
        [&](const platform::Notification& n) { closedNotices.push_back(n.userInfo["branchId"]); });
    int changes = 0;
    auto connection = graph.changed().connect([&] { ++changes; });

    // Called directly, without a creation, so the count stays one below the cap and the change
    // notices belong to the closing alone.
    graph.enforceUnpinnedCap(1);
    connection.disconnect();

    EXPECT_EQ(graph.unpinnedLiveCount(1), 7);  // room for the topic about to be made
    EXPECT_LE(changes, 2);
    // 40 topics less the 7 that stay gives 33 closings, each with its own notice even though the
    // change signal is shared. A failure stops here, before front() is read from a list that might
    // be empty.
    ASSERT_EQ(closedNotices.size(), 33u);
    EXPECT_EQ(closedNotices.front(), ids[39].toString());  // the oldest first
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(byId(graph, ids[i]).deletedAt.has_value()) << i;
    for (int i = 7; i < 40; ++i) EXPECT_TRUE(byId(graph, ids[i]).deletedAt.has_value()) << i;
}

// Nine pinned topics exceed the cap of 8 but do not count against it, so nothing can or need be
// closed and the tenth topic is still made.
TEST_F(MindmapGraphCreation, AMapOfPinnedTopicsClosesNothingAndStillCreates) {
    cap = 8;
    MindmapGraph& graph = makeGraph();
    for (int i = 0; i < 9; ++i) {
        const Uuid id = addBranch(graph, "P" + std::to_string(i), {node("https://p.example/")});
        editById(graph, id, [](Branch& b) { b.isPinned = true; });
    }
    graph.createNewBranch("New", node("https://new.example/"));
    EXPECT_EQ(graph.activeBranches().size(), 10u);
}

TEST_F(MindmapGraphCreation, AddingByNameFilesIntoTheFirstLiveExactMatchOfTheMapOnShow) {
    MindmapGraph& graph = makeGraph();
    const Uuid closed = addBranch(graph, "Cooking");
    editById(graph, closed, [](Branch& b) { b.deletedAt = Date::now(); });
    addBranch(graph, "Travel", {}, 2);
    addBranch(graph, "gardening");
    const Uuid first = addBranch(graph, "Music");
    const Uuid second = addBranch(graph, "Music");

    graph.addSiteNodeToBranchByName("Music", node("https://m.example/"));
    EXPECT_EQ(byId(graph, first).siteNodes.size(), 1u);
    // Two live topics share the name, and the earlier one in the list takes the node.
    EXPECT_TRUE(byId(graph, second).siteNodes.empty());

    // Each name misses for its own reason: Cooking is closed, Travel is on map 2, Gardening
    // differs in case and " Music" has a leading space. A miss makes a new topic on the map on
    // show, under the name exactly as given.
    for (const char* name : {"Cooking", "Travel", "Gardening", " Music"}) {
        const std::size_t before = graph.branches().size();
        graph.addSiteNodeToBranchByName(name, node("https://n.example/"));
        // Stops on failure, because without a new topic back() would be some earlier one and the
        // checks below would judge the wrong record.
        ASSERT_EQ(graph.branches().size(), before + 1) << name;
        const Branch& created = graph.branches().back();
        EXPECT_EQ(created.name, name);
        EXPECT_EQ(created.mapId, 1);
        EXPECT_FALSE(created.pendingNaming);
    }
}

TEST_F(MindmapGraphCreation, AddingASiteNodeExpandsItsCollapsedParentAndLeavesRecencyAlone) {
    MindmapGraph& graph = makeGraph();
    SiteNode parent = node("https://a.example/");
    parent.isCollapsed = true;
    const Uuid topic = addBranch(graph, "A", {parent});
    const Date touched = byId(graph, topic).lastInteractedAt;
    SiteNode child = node("https://a.example/child");
    // The link to the parent is all that tells the graph which node to expand; addSiteNodeToBranch
    // is given just the topic and the child.
    child.parentId = parent.id;

    graph.addSiteNodeToBranch(topic, child);
    EXPECT_EQ(byId(graph, topic).siteNodes.size(), 2u);
    EXPECT_FALSE(byId(graph, topic).siteNodes[0].isCollapsed);
    // Filing a node is not a visit, so the topic's place in the order of recency, and with it the
    // order of closing, must not move.
    EXPECT_EQ(byId(graph, topic).lastInteractedAt, touched);

    // The whole list is kept for comparison, so that a new topic or a node filed into the wrong
    // one would both show.
    const auto before = graph.branches();
    graph.addSiteNodeToBranch(Uuid::random(), node("https://b.example/"));
    EXPECT_EQ(graph.branches(), before) << "a site node for a topic that is not there goes nowhere";
}

TEST_F(MindmapGraphCreation, TouchingShowsTheTopicAndWritesItsRowAtOnce) {
    MindmapGraph& graph = makeGraph();
    const Uuid id = addBranch(graph, "Hidden", {node("https://h.example/")});
    const Uuid other = addBranch(graph, "Other", {node("https://o.example/")});
    editById(graph, id, [](Branch& b) { b.isHidden = true; });

    graph.touchBranch(id);
    EXPECT_FALSE(byId(graph, id).isHidden);
    // Rank 0 is the most recently touched topic. The touched one moves ahead of Other, which was
    // added after it.
    EXPECT_EQ(graph.agingRank(byId(graph, id)), 0);
    EXPECT_EQ(graph.agingRank(byId(graph, other)), 1);
    // No save has been run, so finding the row here shows that touching writes it directly, with
    // the cleared hidden flag.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE id = '" + id.toString() + "' AND is_hidden = 0"), 1);
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphCreation, PinningTwiceRestoresTheFlagWithOneDebouncedSave) {
    MindmapGraph& graph = makeGraph();
    const Uuid id = addBranch(graph, "A", {node("https://a.example/")});
    graph.togglePinned(id);
    EXPECT_TRUE(byId(graph, id).isPinned);
    // The second toggle comes while the first save is still waiting. After the next step, 0.10
    // from the first toggle and 0.05 from the second, the table is still empty.
    scheduler.advance(0.05);
    graph.togglePinned(id);
    EXPECT_FALSE(byId(graph, id).isPinned);
    scheduler.advance(0.05);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 0);  // the first save waits for the second
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE is_pinned = 0"), 1);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

using MindmapGraphEdits = GraphTest;

TEST_F(MindmapGraphEdits, AppearanceEditsChangeTheRecordsAndSaveThem) {
    MindmapGraph& graph = makeGraph();
    const SiteNode site = node("https://a.example/");
    // Placed on map 2 to show that these edits find a topic by id alone, whichever map is on show.
    const Uuid id = addBranch(graph, "A", {site}, 2);  // not the map on show
    graph.recolorBranch(id, 40);
    graph.setCharacter(NodeCharacter::cloud, id);
    graph.setBranchStyle(BranchStyle::furry, id);
    EXPECT_EQ(byId(graph, id).colorIndex, 40);
    EXPECT_EQ(byId(graph, id).character, NodeCharacter::cloud);
    EXPECT_EQ(byId(graph, id).branchStyle, BranchStyle::furry);
    // An empty value removes the topic's own setting altogether, so the field holds nothing
    // afterwards.
    graph.setCharacter(std::nullopt, id);
    graph.setBranchStyle(std::nullopt, id);
    EXPECT_FALSE(byId(graph, id).character.has_value());
    EXPECT_FALSE(byId(graph, id).branchStyle.has_value());
    EXPECT_TRUE(graph.hasPendingSave());

    // Starts from a low maturity so that the jump is visible: giving the node a character raises 3
    // to 10, and removing the character does not bring the 3 back.
    editById(graph, id, [](Branch& b) { b.siteNodes[0].maturity = 3; });
    graph.setSiteNodeCharacter(NodeCharacter::spiky, site.id);
    EXPECT_EQ(byId(graph, id).siteNodes[0].maturity, 10);
    graph.setSiteNodeCharacter(std::nullopt, site.id);
    EXPECT_EQ(byId(graph, id).siteNodes[0].maturity, 10);
}

TEST_F(MindmapGraphEdits, MaturityGrowsByOneVisitAndIsWrittenAtOnce) {
    MindmapGraph& graph = makeGraph();
    const SiteNode site = node("https://a.example/");
    const Uuid id = addBranch(graph, "A", {site});
    // The row must exist for the maturity to be read back from the table, and with nothing pending
    // the last check speaks for the increments alone.
    graph.flushPendingSave();
    // The pairs are maturity before and after one visit. A value below 1 counts as 1, so 0 and 1
    // both give 2; from there a visit adds one up to the limit of 10, and a value above it, 14, is
    // brought back to 10.
    const std::pair<std::int64_t, std::int64_t> steps[] = {{0, 2}, {1, 2}, {5, 6}, {9, 10}, {10, 10}, {14, 10}};
    for (const auto& [from, to] : steps) {
        // The value is copied into a capture of its own because a structured binding cannot be
        // captured directly before C++20.
        editById(graph, id, [maturity = from](Branch& b) { b.siteNodes[0].maturity = maturity; });
        graph.incrementMaturity(site.id);
        EXPECT_EQ(byId(graph, id).siteNodes[0].maturity, to) << from;
        if (from != to) {
            EXPECT_EQ(count("SELECT maturity FROM site_nodes WHERE id = '" + site.id.toString() + "'"), to) << from;
        }
    }
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphEdits, VisitingASiteNodeTouchesAndShowsItsTopic) {
    MindmapGraph& graph = makeGraph();
    SiteNode gone = node("https://gone.example/");
    gone.softDelete();
    const SiteNode live = node("https://live.example/");
    const Uuid hidden = addBranch(graph, "Hidden", {gone, live});
    editById(graph, hidden, [](Branch& b) { b.isHidden = true; });
    const Date before = byId(graph, hidden).lastInteractedAt;

    // A deleted site node does not lead to its topic, so the topic stays hidden although the node
    // is still among its records.
    graph.touchBranchContainingSiteNode(gone.id);
    EXPECT_TRUE(byId(graph, hidden).isHidden);
    // Unhiding leaves the date alone and stores the row at once, as the count below shows without
    // a save having been run.
    graph.unhideBranchIfHidden(live.id);
    EXPECT_FALSE(byId(graph, hidden).isHidden);
    EXPECT_EQ(byId(graph, hidden).lastInteractedAt, before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE is_hidden = 0"), 1);

    // A visit through a live node renews the topic's date and leaves the write to the pending
    // save, whereas touchBranch writes the row at once.
    graph.touchBranchContainingSiteNode(live.id);
    EXPECT_GT(byId(graph, hidden).lastInteractedAt, before);
    EXPECT_TRUE(graph.hasPendingSave());
}

TEST_F(MindmapGraphEdits, HalfOfTheMapOnShowIsActive) {
    MindmapGraph& graph = makeGraph();
    std::vector<Uuid> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(addBranch(graph, "T" + std::to_string(i), {}, 1));
    const Uuid other = addBranch(graph, "Other", {}, 2);
    // Set inactive beforehand, so a change to true would show that the update had reached beyond
    // the map on show.
    editById(graph, other, [](Branch& b) { b.isActive = false; });
    // Equal dates force a tie, which the list order must settle the same way each time.
    for (const auto& id : ids) editById(graph, id, [](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(7); });
    graph.updateActiveBranches();
    // Half of five rounds down to two, so T0 and T1, the first in the list, are active and the
    // other three are not.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(byId(graph, ids[i]).isActive, i < 2) << i;
    EXPECT_FALSE(byId(graph, other).isActive);
}

}  // namespace
}  // namespace ombrel::test
