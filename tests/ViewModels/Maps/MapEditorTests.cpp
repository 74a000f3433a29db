// The map editor on its own, against a small fake host (no browser view model): the
// maps' website data stores, what a map switch shows again, and the edits of whole
// maps, over a real graph, ledger and database on the manual clock.

#include "ViewModels/Maps/MapEditor.h"

#include "Platform/NotificationCenter.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Loading/FakeActivatorHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditorHost.h"

using namespace ombrel;

namespace {

/// What the editor reaches of the browser: the fixture's graph, pool, ledger and the
/// site node on show; the scroll requests are noted.
class FakeMapsHost final : public MapEditorHost {
public:
    // The host is built together with the fixture, before SetUp has run, so it keeps a reference
    // to the fixture and reads the members when the editor asks. A graph or registry put in place
    // later is seen without rebuilding the host.
    explicit FakeMapsHost(test::BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    // Without a graph there is no current map, so a call that comes before one exists gets an
    // empty result instead of following a null pointer.
    std::optional<Map> currentMap() const override {
        return world_.graph ? world_.graph->currentMap() : std::nullopt;
    }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    NavigationLedger& navigationLedger() const override { return world_.ledger; }
    std::optional<SiteNode> currentSiteNode() const override { return world_.currentSiteNode.get(); }
    // Writes straight into the fixture's own value, which is how the tests can read from
    // `currentSiteNode` what the editor chose to show.
    void setCurrentSiteNode(std::optional<SiteNode> node) override { world_.currentSiteNode = std::move(node); }
    void scrollToSiteNode(const Uuid& siteNodeId) override { world_.scrollRequests.push_back(siteNodeId); }
    void recomputePageFlow() override {}

private:
    test::BrowserPartTest& world_;
};

/// The default map and "Work" (a store id each), the editor following map switches.
class MapEditorTest : public test::BrowserPartTest, protected test::ActivatorPane {
protected:
    // "Work" is inserted before start(), and the tests find it in the graph's list afterwards. The
    // parts are then built in order of need: the activator takes its parts from the veil, and the
    // editor takes the activator and the history.
    void SetUp() override {
        BrowserPartTest::SetUp();
        workId = insertMap("Work");
        start();
        veil = std::make_unique<test::RealLinkVeil>(*this, veilHost, static_cast<test::LoaderPane&>(*this));
        activator = std::make_unique<PageActivator>(activation, veil->activatorParts(*history),
                                                    viewState(currentSiteNode));
        editor = std::make_unique<MapEditor>(host, MapEditorParts{*history, *activator});
        // Counted from before the first switch of a test, so a test can expect an exact number of
        // signals.
        editor->navigationChanged().connect([this] { ++navigationChanges; });
        switches = editor->observeMapSwitches();
    }
    // Undone in reverse. The map switch subscription goes first, so no switch reaches an editor
    // that is being taken down. The editor then goes before the activator it refers to, the
    // activator before the veil, and the fixture's own graph and history last.
    void TearDown() override {
        switches = {};
        editor.reset();
        activator.reset();
        veil.reset();
        BrowserPartTest::TearDown();
    }

    // Switches and runs what the switch left on the scheduler, so the opening of the page is over
    // on return. Tests that look at the state between the switch and that opening call the graph
    // directly instead.
    void chooseMap(std::int64_t mapId) {
        graph->switchToMap(mapId);
        scheduler.runUntilIdle();
    }

    // The store the shared web view configuration points at now; empty when there is no
    // configuration, no store in it, or a store without an identifier.
    std::optional<Uuid> sharedStoreId() {
        const auto& configuration = WebViewFactory::shared().sharedConfiguration;
        return configuration && configuration->dataStore ? configuration->dataStore->identifier() : std::nullopt;
    }

    /// Two topics visited in turn; the second ("home", named `homeTopic`) is on show at
    /// its second page.
    std::pair<SiteNode, SiteNode> showSecondPageOfHome(const std::string& homeTopic) {
        const SiteNode other = addSiteNode("Other", {"https://other.test/"});
        const SiteNode home = addSiteNode(homeTopic, {"https://home.test/a", "https://home.test/b"});
        visit(other);
        // Page indexes count from zero, so 1 is the page at "/b". As the later visit, it becomes
        // the map's current entry, with "Other" as the one to step back to.
        visit(home, 1);
        graph->editBranch(branchIndexOf(home.id), [&](Branch& branch) {
            for (auto& node : branch.siteNodes)
                if (node.id == home.id) node.lastViewedPageId = home.pages[1].id;
        });
        // Read again from the graph, because the edit above changed the graph's node and not the
        // local `home`. The pair returned still holds the node as it was before the edit; its ids
        // stay good for lookups.
        currentSiteNode = *findSiteNodeById(home.id);
        return {other, home};
    }

    /// The pages the activation loaded (each in a web view of its own here).
    std::vector<std::string> opened() const { return test::loadsInMadeWebViews(*this); }
    // The node has to exist in the graph: the result of the lookup is used unchecked.
    std::int64_t maturityOf(const Uuid& siteNodeId) const { return findSiteNodeById(siteNodeId)->maturity; }

    test::FakeActivatorHost activation{*this};
    test::FakeVeilHost veilHost{*this, probeWebView};
    std::unique_ptr<test::RealLinkVeil> veil;
    std::unique_ptr<PageActivator> activator;
    FakeMapsHost host{*this};
    std::unique_ptr<MapEditor> editor;
    int navigationChanges = 0;
    // Holds the editor's subscription to map switches; assigning an empty token, as TearDown does,
    // ends it.
    platform::ObserverToken switches;
    std::int64_t workId = 0;
};

}  // namespace

TEST_F(MapEditorTest, EachMapHasOneStoreForTheRunAndAMapWithoutAnIdAStoreOfItsOwn) {
    const Map work = *db::MapRepository(db).findById(workId);
    const auto store = MapDataStores::of(work);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->identifier(), work.dataStoreId);
    // Compares the pointers, not the identifiers: asking twice has to give the same object.
    EXPECT_EQ(MapDataStores::of(work), store);
    // A map stored without an id browses apart from every other map, the same session
    // all run long.
    Map unnamed;
    unnamed.id = 77;
    const auto standIn = MapDataStores::of(unnamed);
    ASSERT_TRUE(standIn);
    EXPECT_NE(standIn, engine->defaultDataStore());
    EXPECT_NE(standIn, store);
    EXPECT_EQ(MapDataStores::of(unnamed), standIn);
    MapDataStores::forget(unnamed.id);
    // `standIn` is still held here, so the forgotten store lives on and the two identifiers can be
    // compared. A different one shows that a new store was made.
    EXPECT_NE(MapDataStores::of(unnamed)->identifier(), standIn->identifier()) << "a map gone takes its stand-in along";

    // Every map of the list, the current one's alone while the list is unread.
    std::vector<std::optional<Uuid>> all;
    for (const auto& each : editor->dataStoresOfAllMaps()) all.push_back(each->identifier());
    EXPECT_EQ(all, (std::vector<std::optional<Uuid>>{storeIdOf(Map::kDefaultMapId), storeIdOf(workId)}));
    EXPECT_EQ(editor->currentMapDataStore()->identifier(), storeIdOf(Map::kDefaultMapId));
    // Emptying the list leaves the current map id alone, which is what the editor falls back on.
    graph->maps.set({});
    ASSERT_EQ(editor->dataStoresOfAllMaps().size(), 1u);

    // Without a web view engine there are no stores.
    WebViewFactory::shared().setPlatform(nullptr);
    EXPECT_FALSE(MapDataStores::of(work));
    EXPECT_TRUE(editor->dataStoresOfAllMaps().empty());
    EXPECT_FALSE(editor->currentMapDataStore());
}

TEST_F(MapEditorTest, ASwitchBrowsesInTheMapsStoreAndShowsItsLastVisitOnTheNextTurn) {
    const SiteNode home = addSiteNode("Home", {"https://home.test/a"});
    visit(home);
    // The store, the emptied viewer and the signal are all in place when this call returns. What
    // waits for the scheduler is the opening of a page and the end of the restore.
    graph->switchToMap(workId);
    EXPECT_EQ(sharedStoreId(), storeIdOf(workId));
    EXPECT_FALSE(currentSiteNode.get());
    EXPECT_EQ(navigationChanges, 1);
    EXPECT_TRUE(editor->isRestoringMapSwitch());
    // "Work" has no visit to show, yet the load counts as pending until the next turn has run:
    // both flags come down there, whether or not a page was opened.
    EXPECT_TRUE(editor->hasPendingMapSwitchLoad());
    scheduler.runUntilIdle();
    EXPECT_FALSE(editor->isRestoringMapSwitch());
    EXPECT_FALSE(editor->hasPendingMapSwitchLoad());
    EXPECT_TRUE(opened().empty());

    graph->switchToMap(Map::kDefaultMapId);
    EXPECT_EQ(sharedStoreId(), storeIdOf(Map::kDefaultMapId));
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, home.id);
    // One request in total: the earlier switch to "Work" had no node to scroll to.
    EXPECT_EQ(scrollRequests, std::vector<Uuid>{home.id});
    EXPECT_TRUE(opened().empty()) << "the page opens on the next turn";
    scheduler.runUntilIdle();
    EXPECT_EQ(opened(), std::vector<std::string>{"https://home.test/a"});
    EXPECT_EQ(currentSiteNode.get()->id, home.id);
    EXPECT_FALSE(editor->isRestoringMapSwitch());
}

TEST_F(MapEditorTest, QuickSwitchesOpenOnlyWhatIsStillCurrentAndOnlyTheLastEndsTheRestore) {
    const SiteNode home = addSiteNode("Home", {"https://home.test/a"});
    visit(home);
    chooseMap(workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});
    visit(office);
    // Read after the switch to "Work" has settled, so the difference checked below comes from the
    // two quick switches alone.
    const auto generationBefore = editor->mapSwitchGeneration();

    graph->switchToMap(Map::kDefaultMapId);
    // Runs between the two switches' openings.
    std::optional<bool> restoringBetween;
    // The scheduler runs its tasks in the order posted: the opening for the default map, this
    // probe, then the opening for "Work". The optional stays empty if the probe never ran, which
    // the check below would catch.
    scheduler.post([&] { restoringBetween = editor->isRestoringMapSwitch(); });
    graph->switchToMap(workId);
    // Each switch counts at once, before its opening runs: from n to n + 2 here.
    EXPECT_EQ(editor->mapSwitchGeneration(), generationBefore + 2);
    EXPECT_TRUE(editor->isRestoringMapSwitch());
    scheduler.runUntilIdle();
    EXPECT_EQ(restoringBetween, true) << "the opening of a switch no longer current does not end the restore";
    EXPECT_FALSE(editor->isRestoringMapSwitch());
    // Only the office page was opened: the switch to map 1 was no longer current.
    EXPECT_EQ(opened(), std::vector<std::string>{"https://office.test/"});
}

TEST_F(MapEditorTest, AProgrammaticOpenSuppressesTheRestoreOfItsSwitch) {
    chooseMap(workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});
    visit(office);
    chooseMap(Map::kDefaultMapId);
    const auto generation = editor->mapSwitchGeneration();
    // A baseline, since the switches made while setting up may have opened pages of their own.
    const auto openedBefore = opened();

    // "Work" has a visit to "Office", so an ordinary switch would put that node on show. That
    // makes the empty viewer below a sign of the suppression and not of a map without history.
    editor->switchToMapForProgrammaticOpen(workId);
    EXPECT_EQ(editor->mapSwitchGeneration(), generation) << "the switch's restore was suppressed";
    EXPECT_FALSE(editor->isRestoringMapSwitch());
    // The suppression is spent by the one switch it was set for.
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
    EXPECT_FALSE(currentSiteNode.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(opened(), openedBefore);

    // The map on show already, or one the graph does not know: no switch, and the next
    // switch restores again.
    editor->switchToMapForProgrammaticOpen(workId);
    editor->switchToMapForProgrammaticOpen(4242);
    EXPECT_EQ(graph->currentMapId.get(), workId);
    // A suppression left standing by a call that switched nothing would be spent on the user's
    // next switch, which would then show an empty viewer.
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
}

TEST_F(MapEditorTest, TheViewerFollowsAMovedTopicIntoTheOtherMap) {
    const auto [other, home] = showSecondPageOfHome("Home");
    const auto view = show(home, 1);
    // Looked up before the move, as the web view may no longer be registered afterwards.
    const Uuid entryId = *registry->getWebViewId(*view);

    editor->moveBranchToMap(topicOf(home.id), workId);
    EXPECT_EQ(graph->currentMapId.get(), workId);
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
    ASSERT_TRUE(currentSiteNode.get());
    const SiteNode copy = *currentSiteNode.get();
    EXPECT_NE(copy.id, home.id);
    // The node's own address is that of its first page, "/a". The page on show was "/b", which is
    // why the ledger entry and the load below are checked for "/b".
    EXPECT_EQ(copy.url().absoluteString(), "https://home.test/a");
    // The pages left behind are closed records: their web views go.
    EXPECT_FALSE(registry->getWebView(entryId));
    // The copy of the page on show is the other map's current entry …
    const auto workEntry = storedLedger().getCurrentEntry(workId);
    ASSERT_TRUE(workEntry);
    EXPECT_EQ(workEntry->siteNodeId, copy.id);
    EXPECT_EQ(workEntry->url.absoluteString(), "https://home.test/b");
    // … and the source map's pointer stepped back past the moved node.
    const auto homeEntry = storedLedger().getCurrentEntry(1);
    ASSERT_TRUE(homeEntry);
    // The source map's visits were "Other", then "Home". With "Home" moved away, the latest one
    // left is "Other".
    EXPECT_EQ(homeEntry->siteNodeId, other.id);
    // The copy is shown once the call has returned, as a visit of the user's.
    const auto maturity = maturityOf(copy.id);
    EXPECT_TRUE(opened().empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(opened(), std::vector<std::string>{"https://home.test/b"});
    EXPECT_EQ(currentSiteNode.get()->id, copy.id);
    EXPECT_EQ(registry->getSourceSiteNode(*registry->getActiveWebView()), copy.id);
    EXPECT_EQ(maturityOf(copy.id), maturity + 1);
}

TEST_F(MapEditorTest, AStillValidCurrentEntryOfTheSourceMapStays) {
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    const SiteNode stays = addSiteNode("Stays", {"https://stays.test/"});
    visit(moved);
    visit(stays);  // the current entry names a node that does not move
    editor->moveBranchToMap(topicOf(moved.id), workId);
    const auto entry = storedLedger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, stays.id);
    // An empty viewer passes as well; what must not happen is that it shows the moved topic.
    EXPECT_FALSE(currentSiteNode.get() && currentSiteNode.get()->url().absoluteString() == "https://moved.test/")
        << "the viewer did not follow a topic it was not viewing";

    // Refusals change nothing and leave no restore suppressed.
    const auto before = graph->branches();
    editor->moveBranchToMap(topicOf(stays.id), 4242);
    editor->moveBranchToMap(Uuid::random(), 1);
    EXPECT_EQ(graph->branches(), before);
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
}

TEST_F(MapEditorTest, ASourceMapWithNoLiveVisitLeftHasNoCurrentEntry) {
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    visit(moved);
    editor->moveBranchToMap(topicOf(moved.id), workId);
    // The single visit belonged to the moved topic. The pointer becomes empty instead of going on
    // naming a node the map no longer has.
    EXPECT_FALSE(storedLedger().getCurrentEntry(1));
}

TEST_F(MapEditorTest, UpgradingTheTopicOnShowTakesTheViewerAndTheHistoryToTheNewMap) {
    // The topic's name is passed in because the new map takes it over.
    const auto [other, home] = showSecondPageOfHome("Reading List");

    editor->upgradeBranchToMap(topicOf(home.id));
    const std::int64_t newMapId = graph->currentMapId.get();
    ASSERT_NE(newMapId, Map::kDefaultMapId);
    ASSERT_NE(newMapId, workId);
    EXPECT_EQ(graph->currentMap()->name, "Reading List");
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
    ASSERT_TRUE(currentSiteNode.get());
    const SiteNode copy = *currentSiteNode.get();
    EXPECT_NE(copy.id, home.id);
    // The copy's branch belongs to the new map, so the topic itself moved and not just the viewer.
    EXPECT_EQ(graph->branches()[branchIndexOf(copy.id)].mapId, newMapId);
    // The copy of the page on show opens the new map's history …
    const auto newEntry = storedLedger().getCurrentEntry(newMapId);
    ASSERT_TRUE(newEntry);
    EXPECT_EQ(newEntry->siteNodeId, copy.id);
    EXPECT_EQ(newEntry->url.absoluteString(), "https://home.test/b");
    // … the source map's pointer stepped back past the topic, and its rows of the
    // topic name the copies now.
    const auto homeEntry = storedLedger().getCurrentEntry(Map::kDefaultMapId);
    ASSERT_TRUE(homeEntry);
    EXPECT_EQ(homeEntry->siteNodeId, other.id);
    EXPECT_FALSE(storedLedger().latestEntry(home.id, Map::kDefaultMapId));
    // The row keeps its map and changes its node: it is found under the default map's id with the
    // copy's id, though the copy lives in the new map.
    EXPECT_TRUE(storedLedger().latestEntry(copy.id, Map::kDefaultMapId));
    // The pane shows the copy once the call has returned.
    EXPECT_TRUE(opened().empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(opened(), std::vector<std::string>{"https://home.test/b"});
    EXPECT_EQ(registry->getSourceSiteNode(*registry->getActiveWebView()), copy.id);
}

TEST_F(MapEditorTest, UpgradingAnotherTopicLeavesTheViewerAndAnUnknownOneChangesNothing) {
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode upgraded = addSiteNode("Upgraded", {"https://upgraded.test/"});
    visit(shown);
    currentSiteNode = *findSiteNodeById(shown.id);

    const auto before = graph->branches();
    // The number of maps is compared too: a map created before the topic was looked up would leave
    // the branches as they were and still remain in the list.
    const auto mapsBefore = graph->maps.get().size();
    editor->upgradeBranchToMap(Uuid::random());
    EXPECT_EQ(graph->branches(), before);
    EXPECT_EQ(graph->maps.get().size(), mapsBefore);
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());

    editor->upgradeBranchToMap(topicOf(upgraded.id));
    // The graph goes to the new map even when the viewer was on another topic; the two are
    // separate outcomes.
    EXPECT_EQ(graph->currentMap()->name, "Upgraded");
    EXPECT_FALSE(editor->isNextMapSwitchRestoreSuppressed());
    EXPECT_FALSE(currentSiteNode.get() && currentSiteNode.get()->url().absoluteString() == "https://upgraded.test/")
        << "the viewer showed another topic and does not follow this one";
    // "Upgraded" was never visited, so there is no entry to carry over.
    EXPECT_FALSE(storedLedger().getCurrentEntry(graph->currentMapId.get())) << "the new map starts without history";
    EXPECT_TRUE(storedLedger().latestEntry(shown.id, Map::kDefaultMapId)) << "the shown topic's history stays";
    scheduler.runUntilIdle();
    EXPECT_TRUE(opened().empty());
}

TEST_F(MapEditorTest, DeletingAMapTearsDownItsWebViewsAndRemovesItsWebsiteData) {
    chooseMap(workId);
    const SiteNode node = addSiteNode("Work topic", {"https://work.test/"});
    const auto view = show(node);
    const Uuid entryId = *registry->getWebViewId(*view);
    // Gives the web view a navigation state, so that its absence after the deletion means it was
    // removed.
    states.registerWebView(entryId);
    // Read while the map still has its row, since the row is gone by the time the removed stores
    // are compared.
    const auto storeId = *storeIdOf(workId);
    engine->storesOnDisk = {storeId};

    std::optional<std::string> result;
    // The default map and an unknown id are refused through the return value, without anything
    // being torn down for "Work".
    EXPECT_FALSE(editor->deleteMap(Map::kDefaultMapId));
    EXPECT_FALSE(editor->deleteMap(4242));
    ASSERT_TRUE(editor->deleteMap(workId, [&](const std::string& error) { result = error; }));
    // Checked before settle(): the web views, the navigation state and the viewer are dealt with
    // inside the call, while the callback and the removal of the store are waited for.
    EXPECT_FALSE(registry->getWebViewId(*view)) << "no web view stays bound to a page that is gone";
    EXPECT_FALSE(states.state(entryId)) << "nor its navigation state";
    EXPECT_FALSE(currentSiteNode.get()) << "the page on show was the map's";
    EXPECT_EQ(graph->currentMapId.get(), Map::kDefaultMapId);
    settle();
    // The optional tells a callback that never came (no value) from one that reported no error (an
    // empty string).
    EXPECT_EQ(result, std::string());
    EXPECT_EQ(engine->removedStores, std::vector<Uuid>{storeId});
    EXPECT_FALSE(db::MapRepository(db).findById(workId));
}

TEST_F(MapEditorTest, TheSweepRemovesOnlyStoresOfNoMapInTheDatabase) {
    const Uuid orphan = Uuid::random();
    const Uuid closedMapStore = Uuid::random();
    // A map row the graph does not list (closed) still owns its store.
    db.execute("UPDATE maps SET is_active = 0, data_store_id = '" + closedMapStore.toString() + "' WHERE id = " +
               std::to_string(workId));
    // The graph's list now lacks "Work" while its row remains, so a sweep that went by the list
    // would take the closed map's store for an orphan.
    graph->maps.modify(
        [&](std::vector<Map>& maps) { std::erase_if(maps, [&](const Map& m) { return m.id == workId; }); });
    // Three stores, one for each case: owned by a listed map, owned by no map, and owned by a map
    // found in the table alone. Just the second may go.
    engine->storesOnDisk = {*storeIdOf(Map::kDefaultMapId), orphan, closedMapStore};

    test::LogCapture log;
    editor->sweepOrphanedWebsiteDataStores();
    settle();
    EXPECT_EQ(engine->removedStores, std::vector<Uuid>{orphan});

    // Without a readable maps table nothing is known to be orphaned: nothing goes.
    engine->removedStores.clear();
    // No map owns this store, so a sweep able to read the table would remove it. That it stays is
    // due to the failed read.
    engine->storesOnDisk = {Uuid::random()};
    db.execute("ALTER TABLE maps RENAME TO maps_gone");
    editor->sweepOrphanedWebsiteDataStores();
    settle();
    // The table gets its name back before the check, so the database is whole again when the
    // fixture is torn down.
    db.execute("ALTER TABLE maps_gone RENAME TO maps");
    EXPECT_TRUE(engine->removedStores.empty());
}

TEST_F(MapEditorTest, EmptyingTheDefaultMapTearsDownItsWebViewsAndClearsItsHistoryAndSession) {
    const SiteNode node = addSiteNode("Home", {"https://home.test/"});
    visit(node);
    const auto view = show(node);
    // A map's store is the same object all run long, so the one fetched here is the one the reset
    // works on. The cast to the fake gives access to its count of wipes.
    auto jar = std::dynamic_pointer_cast<test::FakeWebsiteDataStore>(
        MapDataStores::of(*db::MapRepository(db).findById(Map::kDefaultMapId)));
    ASSERT_TRUE(jar);

    std::optional<std::string> result;
    editor->resetDefaultMap([&](const std::string& error) { result = error; });
    EXPECT_FALSE(registry->getWebViewId(*view));
    EXPECT_FALSE(registry->getActiveWebView());
    EXPECT_FALSE(currentSiteNode.get());
    // Read after the immediate part of the reset, so the one extra signal expected below is the
    // one sent while the rest of the work settles.
    const int refreshesBefore = navigationChanges;
    settle();
    EXPECT_EQ(result, std::string());
    // No topic was added to "Work" in this test, so emptying the default map leaves the graph
    // without branches.
    EXPECT_TRUE(graph->branches().empty());
    EXPECT_FALSE(ledger.currentEntry(Map::kDefaultMapId)) << "the map's history went with it";
    EXPECT_EQ(jar->dataWipes, 1) << "and its website data";
    EXPECT_EQ(navigationChanges, refreshesBefore + 1);
}

TEST_F(MapEditorTest, ClosingEveryOpenTopicOfAMapTearsDownItsWebViews) {
    const SiteNode node = addSiteNode("Home", {"https://home.test/"});
    const auto view = show(node);
    chooseMap(workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});
    const auto officeView = show(office);

    // The map named here is not the one on show: its web views are torn down all the same, and the
    // viewer keeps its node.
    editor->closeAllOpenTopics(Map::kDefaultMapId);
    EXPECT_FALSE(registry->getWebViewId(*view));
    EXPECT_TRUE(registry->getWebViewId(*officeView)) << "another map's web views stay";
    EXPECT_TRUE(currentSiteNode.get()) << "the map on show is another";
    // A closed topic is marked with a time of deletion and can still be looked up; it is not
    // erased.
    EXPECT_TRUE(topic(topicOf(node.id)).deletedAt);
    EXPECT_FALSE(topic(topicOf(office.id)).deletedAt);

    editor->closeAllOpenTopics(workId);
    EXPECT_FALSE(registry->getWebViewId(*officeView));
    // The same call on the map on show also empties the viewer, which would otherwise keep a node
    // of a closed topic.
    EXPECT_FALSE(currentSiteNode.get());
}
