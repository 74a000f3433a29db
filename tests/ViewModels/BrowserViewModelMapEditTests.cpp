// Map-level edits through the view model against a real database on the manual clock:
// a topic leaving its map takes the viewer along, and the map sheets.

#include "BrowserViewModelFixture.h"

#include "App/MapPickerEntries.h"
#include "App/MapSheetForm.h"
#include "Models/MapMenuState.h"
#include "Support/MapMenuStateGuard.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelMapEdit : public BrowserViewModelTest {
protected:

    // Work is inserted between two launches, while no view model is alive, so the second launch
    // finds it in the database like a map stored by an earlier run. It gets a data store id of its
    // own, which tells its session from the default map's.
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
        // The order matters: the worker has to finish first, because running the scheduler only
        // takes in answers that have already been posted.
        graph().waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    /// Two topics visited in turn; the second ("home", named `homeTopic`) is on show at
    /// its second page.
    std::pair<SiteNode, SiteNode> showSecondPageOfHome(const std::string& homeTopic) {
        // The visits are made in this order so that `home` is the ledger's current entry and
        // `other` the one to fall back on when `home` leaves the map.
        const SiteNode other = addSiteNode("Other", {"https://other.test/"});
        const SiteNode home = addSiteNode(homeTopic, {"https://home.test/a", "https://home.test/b"});
        visit(other);
        visit(home, 1);
        viewModel->loader().visits().setLastViewedPageId(home.pages[1].id, home.id);
        // Looked up again after the last viewed page is set, so that the published node carries
        // that page; the local `home` is a copy from before.
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(home.id);
        return {other, home};
    }

    test::MapMenuStateGuard menuState;
    // Row id of the map Work; 0 until launchWithWork() has inserted it.
    std::int64_t workId = 0;
};

}  // namespace

namespace {

/// The edits of whole maps that take the topic on show to another map.
struct TopicLeavingItsMap {
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Runs the edit on the topic; `workId` matters only to the edit that needs an existing map as
    // its target.
    std::function<void(BrowserViewModel&, const Uuid& topic, std::int64_t workId)> edit;
};

const TopicLeavingItsMap kTopicsLeavingTheirMap[] = {
    {"MovedToAnotherMap", [](BrowserViewModel& vm, const Uuid& topic, std::int64_t workId) {
         vm.maps().moveBranchToMap(topic, workId);
     }},
    {"UpgradedToAMapOfItsOwn", [](BrowserViewModel& vm, const Uuid& topic, std::int64_t) {
         vm.maps().upgradeBranchToMap(topic);
     }},
};

class BrowserViewModelTopicLeavingItsMap : public BrowserViewModelMapEdit,
                                           public ::testing::WithParamInterface<TopicLeavingItsMap> {};

}  // namespace

// The map editor's own tests are in tests/ViewModels/Maps/; here, what its host does
// with what it asks: the copy opens in a web view of the new map's session, and the
// history of both maps is the view model's.
TEST_P(BrowserViewModelTopicLeavingItsMap, TheCopyOfThePageOnShowOpensInTheNewMapsSession) {
    auto& vm = launchWithWork();
    const auto [other, home] = showSecondPageOfHome("Home");

    GetParam().edit(vm, topicOf(home), workId);
    // Read from the graph, not taken to be `workId`: the upgrade makes a map whose id the test
    // cannot know beforehand.
    const std::int64_t newMapId = graph().currentMapId.get();
    ASSERT_NE(newMapId, Map::kDefaultMapId);
    ASSERT_TRUE(vm.currentSiteNode.get());
    const SiteNode copy = *vm.currentSiteNode.get();
    EXPECT_NE(copy.id, home.id);
    const auto newEntry = ledger().getCurrentEntry(newMapId);
    ASSERT_TRUE(newEntry);
    EXPECT_EQ(newEntry->siteNodeId, copy.id);
    EXPECT_EQ(newEntry->url.absoluteString(), "https://home.test/b");
    // The visits to `home` left the default map with its topic, so that map's current entry falls
    // back to `other`.
    const auto homeEntry = ledger().getCurrentEntry(Map::kDefaultMapId);
    ASSERT_TRUE(homeEntry);
    EXPECT_EQ(homeEntry->siteNodeId, other.id);
    // The current node and both histories are already right before the queue runs; the web view is
    // looked at only afterwards.
    scheduler.runUntilIdle();
    const auto active = registry->getActiveWebView();
    ASSERT_TRUE(active);
    EXPECT_EQ(registry->getSourceSiteNode(*active), copy.id);
    // The session is compared with the id stored in the new map's row, which holds for Work and
    // for a map made by the upgrade alike.
    EXPECT_EQ(active->dataStore()->identifier(), db::MapRepository(*database).findById(newMapId)->dataStoreId);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, BrowserViewModelTopicLeavingItsMap, ::testing::ValuesIn(kTopicsLeavingTheirMap),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserViewModelMapEdit, TheEditSheetAlwaysAsksBeforeDeletingAndShowsWhatGoes) {
    auto& vm = launchWithWork();
    chooseMap(workId);
    bool dismissed = false;
    // The callback only records that the form asked to be closed, so the test can tell a dismissed
    // sheet from one still waiting for an answer.
    app::MapSheetForm empty(app::MapSheetForm::Kind::editMap, graph(), vm, [&] { dismissed = true; });
    EXPECT_EQ(empty.mapName, "Work");
    empty.requestDelete();  // nothing in it, still asked
    EXPECT_EQ(empty.face(), app::MapSheetForm::Face::deleteConfirmation);
    EXPECT_EQ(empty.branchCount(), 0);
    EXPECT_FALSE(dismissed);
    // Asking changes only the face of the form: the row is still there, and cancelling leads back
    // to the form.
    EXPECT_TRUE(db::MapRepository(*database).findById(workId));
    empty.cancelDelete();
    EXPECT_EQ(empty.face(), app::MapSheetForm::Face::form);

    addSiteNode("One", {"https://one.test/a", "https://one.test/b"});
    // A second form on the same map, which now holds one topic with two pages; these are the
    // counts the confirmation has to show.
    app::MapSheetForm form(app::MapSheetForm::Kind::editMap, graph(), vm, [&] { dismissed = true; });
    form.requestDelete();
    EXPECT_EQ(form.branchCount(), 1);
    EXPECT_EQ(form.pageCount(), 2);
    // Gives only the word, without the number: 1 keeps the singular and 2 adds the "s".
    EXPECT_EQ(app::MapSheetForm::countUnit(1, "topic"), "topic");
    EXPECT_EQ(app::MapSheetForm::countUnit(2, "page"), "pages");
    form.confirmDelete();
    // The delete is still under way when confirmDelete() returns, so the dismissal and the missing
    // row are checked only after settle().
    EXPECT_TRUE(form.isBusy());
    settle();
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(db::MapRepository(*database).findById(workId));
}

// On the default map, emptying it or closing its topics runs only from the confirmation
// that shows what goes: a press that reaches the form first changes nothing.
TEST_F(BrowserViewModelMapEdit, TheDefaultMapIsEmptiedOnlyFromTheConfirmation) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("One", {"https://one.test/a"});
    int dismissed = 0;
    app::MapSheetForm form(app::MapSheetForm::Kind::editMap, graph(), vm, [&] { ++dismissed; });
    ASSERT_TRUE(form.isDefaultMap());
    form.deleteEverything();
    form.closeAllOpenTopicsInstead();
    settle();
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(vm.findSiteNodeById(node.id)) << "nothing goes before the user is asked";
    EXPECT_EQ(form.face(), app::MapSheetForm::Face::form);

    form.requestDelete();
    ASSERT_EQ(form.face(), app::MapSheetForm::Face::deleteConfirmation);
    EXPECT_EQ(form.branchCount(), 1);
    // The same call that changed nothing above now empties the map, because the form shows the
    // confirmation.
    form.deleteEverything();
    settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(vm.findSiteNodeById(node.id)) << "asked, the map is emptied";
}

TEST_F(BrowserViewModelMapEdit, TheNewMapSheetRefusesBadNamesAndOpensTheNewMap) {
    auto& vm = launchWithWork();
    int dismissed = 0;
    app::MapSheetForm form(app::MapSheetForm::Kind::newMap, graph(), vm, [&] { ++dismissed; });
    // A name of spaces alone counts as empty, and submitting it all the same sets the message.
    form.mapName = "  ";
    EXPECT_FALSE(form.canSubmit());
    form.submit();
    EXPECT_EQ(form.errorMessage(), std::optional<std::string>("Please enter a map name"));
    // Names are compared without the outer spaces and without regard to case, so " work" clashes
    // with "Work".
    form.mapName = " work";
    form.submit();
    EXPECT_EQ(form.errorMessage(), std::optional<std::string>("A map with this name already exists"));
    // The outer spaces are dropped before the name is stored: " Travel " becomes "Travel".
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
    // Map 2 is the current one, and maps 2 and 3 are those playing sound. Ids start at 1 and
    // positions at 0, so map 2 is entries[1] and map 3 is entries[2].
    const auto entries = app::map_picker::entries(maps, 2, {2, 3}, false, "Organise");
    // Ten maps and six fixed entries: the separator at 10, the map actions from 11 on, and the
    // organise entry last, at 15.
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_TRUE(entries[1].checked);
    EXPECT_FALSE(entries[1].playsSound) << "the check mark wins";
    EXPECT_TRUE(entries[2].playsSound);
    // The digit is the position plus one and stops at 9, so the ninth map has one and the tenth
    // has none.
    EXPECT_EQ(entries[8].shortcutDigit, 9);
    EXPECT_FALSE(entries[9].shortcutDigit);
    EXPECT_EQ(entries[10].kind, app::map_picker::EntryKind::separator);
    EXPECT_EQ(entries[11].title, "New Mindmap...");
    EXPECT_EQ(entries[12].title, "Edit Current Map...");
    EXPECT_EQ(entries[13].title, "Share Map...");
    EXPECT_FALSE(entries[15].enabled) << "no live topic: nothing to organise";
    // An id that is not in the list falls back to a general name.
    EXPECT_EQ(app::map_picker::currentName(maps, 42), "Mindmap");
    // Without maps only the six fixed entries remain.
    EXPECT_EQ(app::map_picker::entries({}, 1, {}, true, "Organise").size(), 6u);
}
