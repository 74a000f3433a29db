// Map-level edits of the browser against a real database on the manual clock: moving
// a topic to another map, deleting a map, the website-data sweep and the map sheets.

#include "BrowserViewModelFixture.h"

#include "App/MapPickerEntries.h"
#include "App/MapSheetForm.h"
#include "Models/MapMenuState.h"
#include "Support/MapMenuStateGuard.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelMapEdit : public BrowserViewModelTest {
protected:

    BrowserViewModel& launchWithWork() {
        launch();
        viewModel.reset();
        Map work;
        work.name = "Work";
        work.dataStoreId = Uuid::random();
        workId = db::MapRepository(*database).insert(work);
        return launch();
    }

    void chooseMap(std::int64_t mapId) {
        graph().switchToMap(mapId);
        scheduler.runUntilIdle();
    }

    Uuid topicOf(const SiteNode& node) { return graph().branches()[branchIndexOf(node.id)].id; }

    /// Lets the store answer and the main thread take the answer in.
    void settle() {
        graph().waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    /// Two topics visited in turn; the second ("home", named `homeTopic`) is on show at
    /// its second page.
    std::pair<SiteNode, SiteNode> showSecondPageOfHome(const std::string& homeTopic) {
        const SiteNode other = addSiteNode("Other", {"https://other.test/"});
        const SiteNode home = addSiteNode(homeTopic, {"https://home.test/a", "https://home.test/b"});
        visit(other);
        visit(home, 1);
        viewModel->setLastViewedPageId(home.pages[1].id, home.id);
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(home.id);
        return {other, home};
    }

    test::MapMenuStateGuard menuState;
    std::int64_t workId = 0;
};

}  // namespace

TEST_F(BrowserViewModelMapEdit, TheViewerFollowsAMovedTopicIntoTheOtherMap) {
    auto& vm = launchWithWork();
    const auto [other, home] = showSecondPageOfHome("Home");

    test::LogCapture log;
    vm.moveBranchToMap(topicOf(home), workId);
    EXPECT_EQ(graph().currentMapId.get(), workId);
    EXPECT_FALSE(vm.suppressNextMapSwitchRestore);
    ASSERT_TRUE(vm.currentSiteNode.get());
    const SiteNode copy = *vm.currentSiteNode.get();
    EXPECT_NE(copy.id, home.id);
    EXPECT_EQ(copy.url().absoluteString(), "https://home.test/a");
    // The copy of the page on show is the other map's current entry …
    const auto workEntry = ledger().getCurrentEntry(workId);
    ASSERT_TRUE(workEntry);
    EXPECT_EQ(workEntry->siteNodeId, copy.id);
    EXPECT_EQ(workEntry->url.absoluteString(), "https://home.test/b");
    // … and the source map's pointer stepped back past the moved node.
    const auto homeEntry = ledger().getCurrentEntry(1);
    ASSERT_TRUE(homeEntry);
    EXPECT_EQ(homeEntry->siteNodeId, other.id);
    EXPECT_TRUE(log.contains("🗺️ moveBranchToMap: viewing followed the topic"));
    scheduler.runUntilIdle();
    ASSERT_TRUE(registry->getActiveWebView());
    EXPECT_EQ(registry->getSourceSiteNode(*registry->getActiveWebView()), copy.id);
}

TEST_F(BrowserViewModelMapEdit, AStillValidCurrentEntryOfTheSourceMapStays) {
    auto& vm = launchWithWork();
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    const SiteNode stays = addSiteNode("Stays", {"https://stays.test/"});
    visit(moved);
    visit(stays);  // the current entry names a node that does not move
    vm.moveBranchToMap(topicOf(moved), workId);
    const auto entry = ledger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, stays.id);

    // Refusals change nothing and leave no restore suppressed.
    const auto before = graph().branches();
    vm.moveBranchToMap(topicOf(stays), 4242);
    vm.moveBranchToMap(Uuid::random(), 1);
    EXPECT_EQ(graph().branches(), before);
    EXPECT_FALSE(vm.suppressNextMapSwitchRestore);
}

TEST_F(BrowserViewModelMapEdit, UpgradingTheTopicOnShowTakesTheViewerAndTheHistoryToTheNewMap) {
    auto& vm = launchWithWork();
    const auto [other, home] = showSecondPageOfHome("Reading List");

    test::LogCapture log;
    vm.upgradeBranchToMap(topicOf(home));
    const std::int64_t newMapId = graph().currentMapId.get();
    ASSERT_NE(newMapId, Map::kDefaultMapId);
    ASSERT_NE(newMapId, workId);
    EXPECT_EQ(vm.currentMap()->name, "Reading List");
    EXPECT_FALSE(vm.suppressNextMapSwitchRestore);
    ASSERT_TRUE(vm.currentSiteNode.get());
    const SiteNode copy = *vm.currentSiteNode.get();
    EXPECT_NE(copy.id, home.id);
    EXPECT_EQ(graph().branches()[branchIndexOf(copy.id)].mapId, newMapId);
    EXPECT_TRUE(log.contains("🗺️ upgradeBranchToMap: viewing followed to new sitenode " + copy.id.toString()));
    // The copy of the page on show opens the new map's history …
    const auto newEntry = ledger().getCurrentEntry(newMapId);
    ASSERT_TRUE(newEntry);
    EXPECT_EQ(newEntry->siteNodeId, copy.id);
    EXPECT_EQ(newEntry->url.absoluteString(), "https://home.test/b");
    // … the source map's pointer stepped back past the topic, and its rows of the
    // topic name the copies now.
    const auto homeEntry = ledger().getCurrentEntry(Map::kDefaultMapId);
    ASSERT_TRUE(homeEntry);
    EXPECT_EQ(homeEntry->siteNodeId, other.id);
    EXPECT_FALSE(ledger().latestEntry(home.id, Map::kDefaultMapId));
    EXPECT_TRUE(ledger().latestEntry(copy.id, Map::kDefaultMapId));
    // The pane shows the copy once the call has returned.
    scheduler.runUntilIdle();
    ASSERT_TRUE(registry->getActiveWebView());
    EXPECT_EQ(registry->getSourceSiteNode(*registry->getActiveWebView()), copy.id);
}

TEST_F(BrowserViewModelMapEdit, UpgradingAnotherTopicLeavesTheViewerAndAnUnknownOneChangesNothing) {
    auto& vm = launchWithWork();
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode upgraded = addSiteNode("Upgraded", {"https://upgraded.test/"});
    visit(shown);
    vm.currentSiteNode = *vm.findSiteNodeById(shown.id);

    const auto before = graph().branches();
    const auto mapsBefore = graph().maps.get().size();
    vm.upgradeBranchToMap(Uuid::random());
    EXPECT_EQ(graph().branches(), before);
    EXPECT_EQ(graph().maps.get().size(), mapsBefore);
    EXPECT_FALSE(vm.suppressNextMapSwitchRestore);

    test::LogCapture log;
    vm.upgradeBranchToMap(topicOf(upgraded));
    EXPECT_EQ(vm.currentMap()->name, "Upgraded");
    EXPECT_FALSE(vm.suppressNextMapSwitchRestore);
    EXPECT_FALSE(log.contains("viewing followed")) << "the viewer showed another topic";
    EXPECT_FALSE(ledger().getCurrentEntry(graph().currentMapId.get())) << "the new map starts without history";
    EXPECT_TRUE(ledger().latestEntry(shown.id, Map::kDefaultMapId)) << "the shown topic's history stays";
}

TEST_F(BrowserViewModelMapEdit, DeletingAMapTearsDownItsWebViewsAndRemovesItsWebsiteData) {
    auto& vm = launchWithWork();
    chooseMap(workId);
    const SiteNode node = addSiteNode("Work topic", {"https://work.test/"});
    vm.loadPageFromNode(node, std::nullopt, false);
    scheduler.runUntilIdle();
    const auto view = registry->getActiveWebView();
    ASSERT_TRUE(view);
    const auto storeId = db::MapRepository(*database).findById(workId)->dataStoreId;
    engine->storesOnDisk = {*storeId};

    std::optional<std::string> result;
    EXPECT_FALSE(vm.deleteMap(Map::kDefaultMapId));
    ASSERT_TRUE(vm.deleteMap(workId, [&](const std::string& error) { result = error; }));
    EXPECT_FALSE(registry->getWebViewId(*view)) << "no web view stays bound to a page that is gone";
    EXPECT_EQ(graph().currentMapId.get(), Map::kDefaultMapId);
    settle();
    EXPECT_EQ(result, std::string());
    EXPECT_EQ(engine->removedStores, std::vector<Uuid>{*storeId});
    EXPECT_FALSE(db::MapRepository(*database).findById(workId));
}

TEST_F(BrowserViewModelMapEdit, TheSweepRemovesOnlyStoresOfNoMapInTheDatabase) {
    auto& vm = launchWithWork();
    const Uuid orphan = Uuid::random();
    const Uuid closedMapStore = Uuid::random();
    // A map row the graph does not list (closed) still owns its store.
    database->execute("UPDATE maps SET is_active = 0, data_store_id = '" + closedMapStore.toString() + "' WHERE id = " +
                      std::to_string(workId));
    graph().maps.modify([&](std::vector<Map>& maps) { std::erase_if(maps, [&](const Map& m) { return m.id == workId; }); });
    const auto defaultStore = db::MapRepository(*database).findById(1)->dataStoreId;
    engine->storesOnDisk = {*defaultStore, orphan, closedMapStore};

    test::LogCapture log;
    vm.sweepOrphanedWebsiteDataStores();
    settle();
    EXPECT_EQ(engine->removedStores, std::vector<Uuid>{orphan});
    EXPECT_TRUE(log.contains("🗺️ DataStore sweep: removed orphaned web session " + orphan.toString()));

    // Without a readable maps table nothing is known to be orphaned: nothing goes.
    engine->removedStores.clear();
    engine->storesOnDisk = {Uuid::random()};
    database->execute("ALTER TABLE maps RENAME TO maps_gone");
    vm.sweepOrphanedWebsiteDataStores();
    settle();
    database->execute("ALTER TABLE maps_gone RENAME TO maps");
    EXPECT_TRUE(engine->removedStores.empty());
}

TEST_F(BrowserViewModelMapEdit, TheEditSheetAlwaysAsksBeforeDeletingAndShowsWhatGoes) {
    auto& vm = launchWithWork();
    chooseMap(workId);
    bool dismissed = false;
    app::MapSheetForm empty(app::MapSheetForm::Kind::editMap, graph(), vm, [&] { dismissed = true; });
    EXPECT_EQ(empty.mapName, "Work");
    empty.requestDelete();  // nothing in it, still asked
    EXPECT_EQ(empty.face(), app::MapSheetForm::Face::deleteConfirmation);
    EXPECT_EQ(empty.branchCount(), 0);
    EXPECT_FALSE(dismissed);
    EXPECT_TRUE(db::MapRepository(*database).findById(workId));
    empty.cancelDelete();
    EXPECT_EQ(empty.face(), app::MapSheetForm::Face::form);

    addSiteNode("One", {"https://one.test/a", "https://one.test/b"});
    app::MapSheetForm form(app::MapSheetForm::Kind::editMap, graph(), vm, [&] { dismissed = true; });
    form.requestDelete();
    EXPECT_EQ(form.branchCount(), 1);
    EXPECT_EQ(form.pageCount(), 2);
    EXPECT_EQ(app::MapSheetForm::countUnit(1, "topic"), "topic");
    EXPECT_EQ(app::MapSheetForm::countUnit(2, "page"), "pages");
    form.confirmDelete();
    EXPECT_TRUE(form.isBusy());
    settle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(db::MapRepository(*database).findById(workId));
}

TEST_F(BrowserViewModelMapEdit, TheNewMapSheetRefusesBadNamesAndOpensTheNewMap) {
    auto& vm = launchWithWork();
    int dismissed = 0;
    app::MapSheetForm form(app::MapSheetForm::Kind::newMap, graph(), vm, [&] { ++dismissed; });
    form.mapName = "  ";
    EXPECT_FALSE(form.canSubmit());
    form.submit();
    EXPECT_EQ(form.errorMessage(), std::optional<std::string>("Please enter a map name"));
    form.mapName = " work";
    form.submit();
    EXPECT_EQ(form.errorMessage(), std::optional<std::string>("A map with this name already exists"));
    form.mapName = " Travel ";
    form.selectedPalette = ColorPalette::neon;
    form.submit();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(graph().currentMap()->name, "Travel");
    EXPECT_EQ(graph().currentMap()->colorPalette, ColorPalette::neon);
}

TEST(MapPickerEntries, ListsMapsThenTheMapActionsThenOrganise) {
    std::vector<Map> maps;
    for (int i = 1; i <= 10; ++i) {
        Map map;
        map.id = i;
        map.name = "Map " + std::to_string(i);
        maps.push_back(map);
    }
    const auto entries = app::map_picker::entries(maps, 2, {2, 3}, false, "Organise");
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_TRUE(entries[1].checked);
    EXPECT_FALSE(entries[1].playsSound) << "the check mark wins";
    EXPECT_TRUE(entries[2].playsSound);
    EXPECT_EQ(entries[8].shortcutDigit, 9);
    EXPECT_FALSE(entries[9].shortcutDigit);
    EXPECT_EQ(entries[10].kind, app::map_picker::EntryKind::separator);
    EXPECT_EQ(entries[11].title, "New Mindmap...");
    EXPECT_EQ(entries[12].title, "Edit Current Map...");
    EXPECT_EQ(entries[13].title, "Share Map...");
    EXPECT_FALSE(entries[15].enabled) << "no live topic: nothing to organise";
    EXPECT_EQ(app::map_picker::currentName(maps, 42), "Mindmap");
    EXPECT_EQ(app::map_picker::entries({}, 1, {}, true, "Organise").size(), 6u);
}
