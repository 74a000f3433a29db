// Creating, renaming, deleting and emptying maps against a real database: what the
// graph shows afterwards is what the file holds, also when the database refuses.

#include "App/Nodes/NodeTreeActions.h"
#include "Database/PageRepository.h"
#include "Models/MapMenuState.h"
#include "Models/MapNames.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/MapMenuStateGuard.h"

namespace ombrel::test {
namespace {

// Each test starts from two maps that exist both as rows and in the graph, makes an edit through
// the graph, then compares the graph's own values with counts read straight from the tables, and
// in places with the shared menu state. Refusals by the database are staged with SQL triggers that
// abort an insert or a delete. Work handed to the save worker needs a wait before its outcome is
// checked, and a delete or reset also needs the scheduler to run before its callback has an
// answer.
class MindmapGraphMapEdit : public GraphTest {
public:

    /// A graph over the database's own map rows: the default map and "Work".
    MindmapGraph& graphWithWork() {
        // The row goes in first because its id comes from the database. The graph's list is then
        // set with that same id, so edits made through the graph reach the real row.
        work = insertMapRow("Work");
        MindmapGraph& graph = makeGraph();
        graph.maps.set({mapRecord(1, "Default Map"), mapRecord(work, "Work")});
        return graph;
    }

    /// Runs the main-thread step of a store answer once the store has answered.
    void finishStoreAnswers(MindmapGraph& graph) {
        // The order matters: the worker has to finish before the scheduler holds the step that
        // delivers the answer. Running the scheduler first could find nothing to do and leave the
        // callback uncalled.
        graph.waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    // The menu state is reached through shared(), so it outlives a single test. As a member, the
    // guard lives exactly as long as the fixture.
    MapMenuStateGuard menuState;
    // Id of the "Work" row. It stays 0 until graphWithWork() has run, so a test must call that
    // before using it.
    std::int64_t work = 0;
};

// Needs no database: the name rules work on a plain list of records.
TEST(MapNames, TrimsSpacesAndTabsAndComparesWithoutCase) {
    const std::vector<Map> maps{GraphTest::mapRecord(1, "Default Map"), GraphTest::mapRecord(2, "work")};
    struct Case {
        std::string name;
        // Id of the map being edited, which is left out of the duplicate check; nullopt when the
        // name is for a new map.
        std::optional<std::int64_t> except;
        // The message expected for the name, or nullopt when the name is accepted.
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"", std::nullopt, "Please enter a map name"},
        {" \t ", std::nullopt, "Please enter a map name"},
        {"WORK", std::nullopt, "A map with this name already exists"},
        {"  Work\t", std::nullopt, "A map with this name already exists"},
        {"Work", 2, std::nullopt},  // a map may take its own name in another case
        {"Research", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(map_names::problem(c.name, maps, c.except), c.problem) << "'" << c.name << "'";
    EXPECT_EQ(map_names::trimmed("\t Travel plans  "), "Travel plans");
    // Only the ends are trimmed, and only of spaces and tabs, so the line break inside the name
    // stays.
    EXPECT_EQ(map_names::trimmed("a\nb "), "a\nb");
    // " Work " is trimmed to "Work", which collides with "work" when case is ignored, so a number
    // is added to the spelling that was asked for. A free name comes back unchanged, and a blank
    // one falls back to "Map".
    EXPECT_EQ(map_names::unique(" Work ", maps), "Work 2");
    EXPECT_EQ(map_names::unique("Fresh", maps), "Fresh");
    EXPECT_EQ(map_names::unique(" ", maps), "Map");
}

TEST_F(MindmapGraphMapEdit, ANewMapIsStoredListedAnnouncedAndShown) {
    MindmapGraph& graph = graphWithWork();
    // Declared before the token, so it is destroyed after it; the observer writes to it by
    // reference.
    std::optional<std::int64_t> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mapCreated,
        [&](const platform::Notification& n) { announced = n.userInfo.at("mapId").get<std::int64_t>(); });

    // Refused names must leave no trace: the list keeps its two maps and no notification goes out.
    EXPECT_EQ(graph.createMap("  WORK ", ColorPalette::dusk).error, "A map with this name already exists");
    EXPECT_EQ(graph.createMap(" \t", ColorPalette::dusk).error, "Please enter a map name");
    EXPECT_EQ(graph.maps.get().size(), 2u);
    EXPECT_FALSE(announced);

    const auto made = graph.createMap("  Research\t", ColorPalette::forest);
    ASSERT_TRUE(made.mapId) << made.error;
    EXPECT_EQ(announced, made.mapId);
    EXPECT_EQ(graph.currentMapId.get(), *made.mapId);
    ASSERT_EQ(graph.maps.get().size(), 3u);
    const Map& stored = graph.maps.get().back();
    EXPECT_EQ(stored.name, "Research");
    EXPECT_EQ(stored.colorPalette, ColorPalette::forest);
    EXPECT_TRUE(stored.isActive);
    ASSERT_TRUE(stored.dataStoreId);
    // The new map must not share its data store id with any map already in the list.
    for (const auto& other : graph.maps.get())
        if (other.id != stored.id) {
            EXPECT_NE(other.dataStoreId, stored.dataStoreId);
        }
    ASSERT_EQ(MapMenuState::shared().maps.get().size(), 3u);
    EXPECT_EQ(MapMenuState::shared().maps.get().back().name, "Research");
    // Id, name and palette are matched in one query, so a count of 1 proves that the graph and the
    // file agree on the same row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE name = 'Research' AND color_palette = 'forest' AND id = " +
                    std::to_string(*made.mapId)),
              1);
}

TEST_F(MindmapGraphMapEdit, AMapRowTheFileRefusesIsWrittenOnceItIsAccepted) {
    MindmapGraph& graph = graphWithWork();
    db.execute("CREATE TRIGGER refuse_maps BEFORE INSERT ON maps BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    // Creation still succeeds for the caller although the trigger aborts the insert: the map has
    // an id and is listed without a row behind it.
    const auto made = graph.createMap("Research", ColorPalette::dusk);
    ASSERT_TRUE(made.mapId) << made.error;
    // Without this wait, a count of 0 could merely mean that the insert had not been tried yet.
    graph.waitForSaveWorker();
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE name = 'Research'"), 0);
    EXPECT_EQ(graph.maps.get().back().name, "Research");

    db.execute("DROP TRIGGER refuse_maps");
    // An ordinary save has to notice the missing row and write it under the id already handed out.
    graph.save();
    runSave(graph);
    graph.waitForSaveWorker();
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE name = 'Research' AND id = " + std::to_string(*made.mapId)), 1);
}

TEST_F(MindmapGraphMapEdit, EditingRenamesRecoloursAndKeepsTheDefaultMapsName) {
    MindmapGraph& graph = graphWithWork();
    std::vector<std::int64_t> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mapUpdated,
        [&](const platform::Notification& n) { announced.push_back(n.userInfo.at("mapId").get<std::int64_t>()); });

    EXPECT_EQ(graph.updateMap(work, "default map", ColorPalette::neon).error, "A map with this name already exists");
    ASSERT_TRUE(graph.updateMap(work, " WORK ", ColorPalette::neon).mapId);  // its own name, other case
    // The call succeeds and the palette changes, but the new name is dropped because map 1 keeps
    // its own.
    ASSERT_TRUE(graph.updateMap(1, "Renamed", ColorPalette::lagoon).mapId);
    // Two entries for three calls: the refused rename announces nothing.
    EXPECT_EQ(announced, (std::vector<std::int64_t>{work, 1}));
    EXPECT_EQ(graph.maps.get()[0].name, "Default Map");
    EXPECT_EQ(graph.maps.get()[0].colorPalette, ColorPalette::lagoon);
    EXPECT_EQ(graph.maps.get()[1].name, "WORK");
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + std::to_string(work) +
                    " AND name = 'WORK' AND color_palette = 'neon'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = 1 AND name = 'Renamed'"), 0);
}

TEST_F(MindmapGraphMapEdit, DeletingAMapRemovesItsRowsForGoodAndShowsTheDefaultMap) {
    MindmapGraph& graph = graphWithWork();
    const Uuid kept = addBranch(graph, "Kept", {node("https://kept.test/")}, 1);
    addBranch(graph, "Gone", {node("https://gone.test/a"), node("https://gone.test/b")}, work);
    graph.save();
    runSave(graph);
    ASSERT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = " + std::to_string(work)), 1);
    // The doomed map is made current first, so that the fall back to map 1 can be seen.
    graph.switchToMap(work);
    EXPECT_EQ(graph.liveCounts(work), (std::pair<std::int64_t, std::int64_t>{1, 2}));

    std::optional<std::int64_t> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mapDeleted,
        [&](const platform::Notification& n) { announced = n.userInfo.at("mapId").get<std::int64_t>(); });
    // The default map and an unknown id are turned down at once through the return value.
    EXPECT_FALSE(graph.deleteMap(1, [](const std::string&) {}));
    EXPECT_FALSE(graph.deleteMap(4242, [](const std::string&) {}));

    // Stays nullopt until the callback runs, which tells "no answer yet" apart from an answer
    // without an error.
    std::optional<std::string> result;
    ASSERT_TRUE(graph.deleteMap(work, [&](const std::string& error) { result = error; }));
    // Out of the graph at once, so no save writes it back meanwhile.
    EXPECT_EQ(graph.currentMapId.get(), 1);
    EXPECT_EQ(graph.maps.get().size(), 1u);
    EXPECT_EQ(graph.branches().size(), 1u);
    finishStoreAnswers(graph);
    EXPECT_EQ(result, std::string());
    EXPECT_EQ(announced, work);
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + std::to_string(work)), 0);
    // The counts do not filter on a deletion date, so rows that were only marked as deleted would
    // show up here. What remains is the one branch and one page of "Kept".
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 1);
    EXPECT_EQ(graph.branches()[0].id, kept);
    EXPECT_EQ(MapMenuState::shared().maps.get().size(), 1u);
}

TEST_F(MindmapGraphMapEdit, AMapTheDatabaseKeepsComesBackWithItsTopics) {
    MindmapGraph& graph = graphWithWork();
    addBranch(graph, "Stays", {node("https://stays.test/")}, work);
    graph.save();
    runSave(graph);
    // Taken after the save, as the state that must return when the delete fails.
    const auto before = graph.branches();
    db.execute("CREATE TRIGGER refuse_delete BEFORE DELETE ON maps BEGIN SELECT RAISE(ABORT, 'locked'); END");

    std::optional<std::string> result;
    ASSERT_TRUE(graph.deleteMap(work, [&](const std::string& error) { result = error; }));
    finishStoreAnswers(graph);
    ASSERT_TRUE(result);
    // The database's own message has to reach the callback, possibly with other text around it.
    EXPECT_NE(result->find("locked"), std::string::npos);
    EXPECT_EQ(graph.maps.get().size(), 2u);
    EXPECT_EQ(graph.maps.get()[1].id, work);
    EXPECT_EQ(graph.branches(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = " + std::to_string(work)), 1);
    // Nothing differs from the rows: the next save writes nothing back.
    traceWrites();
    graph.save();
    runSave(graph);
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(MindmapGraphMapEdit, AFailedResetLeavesTheDefaultMapsTopicsAsStored) {
    MindmapGraph& graph = graphWithWork();
    addBranch(graph, "One", {node("https://one.test/")}, 1);
    addBranch(graph, "Two", {node("https://two.test/")}, 1);
    graph.save();
    runSave(graph);
    // The trigger fires for "Two" only, so the delete of "One" can go through before the failure.
    // That is what puts the rollback to the test.
    db.execute("CREATE TRIGGER refuse_branch_delete BEFORE DELETE ON branches WHEN OLD.name = 'Two' "
               "BEGIN SELECT RAISE(ABORT, 'busy'); END");

    std::optional<std::string> result;
    graph.resetDefaultMap([&](const std::string& error) { result = error; });
    // The topics leave the graph before the store has answered, and come back only once the
    // failure is delivered.
    EXPECT_TRUE(graph.branches().empty());
    finishStoreAnswers(graph);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->empty());
    // All or nothing: the first topic's delete was rolled back with the second's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 1"), 2);
    EXPECT_EQ(graph.branches().size(), 2u);

    db.execute("DROP TRIGGER refuse_branch_delete");
    // Cleared so that the error from the first attempt cannot be taken for the answer to the
    // second.
    result.reset();
    graph.resetDefaultMap([&](const std::string& error) { result = error; });
    finishStoreAnswers(graph);
    EXPECT_EQ(result, std::string());
    EXPECT_TRUE(graph.branches().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 1"), 0);
}

TEST_F(MindmapGraphMapEdit, MovesToAMapThatIsNotLiveAreRefused) {
    MindmapGraph& graph = graphWithWork();
    const Uuid topic = addBranch(graph, "Topic", {node("https://t.test/")}, 1);
    const auto before = graph.branches();
    // No map has id 77, so the topic stays where it is and the current map does not change.
    EXPECT_FALSE(graph.moveBranchToMap(topic, 77));
    EXPECT_EQ(graph.branches(), before);
    EXPECT_EQ(graph.currentMapId.get(), 1);
    // A move that succeeds also makes the target map the current one.
    ASSERT_TRUE(graph.moveBranchToMap(topic, work));
    EXPECT_EQ(graph.currentMapId.get(), work);
}

TEST_F(MindmapGraphMapEdit, AnUpgradedTopicsMapNeverTakesAnotherMapsName) {
    MindmapGraph& graph = graphWithWork();
    const Uuid topic = addBranch(graph, " work ", {node("https://w.test/")}, 1);
    // The name is trimmed to "work", which matches "Work" without regard to case, so the new map
    // becomes "work 2".
    const auto made = graph.upgradeBranchToMap(topic, " work ");
    ASSERT_TRUE(made);
    EXPECT_EQ(graph.maps.get().back().name, "work 2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE name = 'work 2'"), 1);
}

TEST_F(MindmapGraphMapEdit, ASoftDeleteKeepsAnEarlierDeletionDate) {
    MindmapGraph& graph = graphWithWork();
    SiteNode closedEarlier = node("https://early.test/");
    closedEarlier.pages.push_back(page("https://early.test/2"));
    // A fixed date in the past, so that overwriting it with the time of the prune would show.
    const Date early = Date::fromUnixSeconds(1'600'000'000);
    closedEarlier.pages[1].deletedAt = early;
    addBranch(graph, "Topic", {closedEarlier, node("https://other.test/")}, 1);
    graph.save();
    runSave(graph);
    graph.pruneSiteNode(closedEarlier.id, false);
    graph.save();
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + closedEarlier.pages[1].id.toString() +
                    "' AND deleted_at = '" + early.toIso8601() + "'"),
              1);
    // Calls the repository directly, past the graph: the update itself must also leave an existing
    // date alone.
    db::PageRepository(db).softDelete(closedEarlier.pages[1].id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + closedEarlier.pages[1].id.toString() +
                    "' AND deleted_at = '" + early.toIso8601() + "'"),
              1);
}

TEST_F(MindmapGraphMapEdit, RemoveThisTopicClosesTheWholeTopicNotJustTheNode) {
    MindmapGraph& graph = graphWithWork();
    // Two roots in one topic. The menu action is given only the first one's id, so a date on the
    // second proves that the whole topic was closed.
    const SiteNode first = node("https://first.test/");
    const SiteNode second = node("https://second.test/");
    const Uuid topic = addBranch(graph, "Two roots", {first, second}, 1);
    NodeTreeActions actions(graph, scheduler);
    // Set by a neighbouring menu callback, to catch the item being wired to the wrong action.
    bool subtreeOnly = false;
    const auto menu = pruneOptionsMenu(
        false, true, [] {}, [&] { subtreeOnly = true; }, [] {}, [&] { actions.removeTopicOf(first.id); });
    const auto remove = std::find_if(menu.begin(), menu.end(), [](const NodeMenuItem& i) { return i.title == "Remove this topic"; });
    // Must stop the test here, since the next step dereferences the iterator.
    ASSERT_NE(remove, menu.end());
    remove->action();
    EXPECT_FALSE(subtreeOnly);
    // The closed topic is still found in the graph: it is marked with a date, not taken out.
    const Branch& closed = byId(graph, topic);
    EXPECT_TRUE(closed.deletedAt.has_value());
    for (const auto& n : closed.siteNodes) EXPECT_TRUE(n.deletedAt.has_value()) << n.url().absoluteString();
}

}  // namespace
}  // namespace ombrel::test
