// Managing maps in the real window: a map made with the New Map sheet shows in the
// Maps menu and the map picker, a topic moved there from the canvas's topic menu
// stands in that map after a reload of the file, and deleting a map asks first.

#include "Views/App/RootViewGuiFixture.h"

#include "App/AppNotifications.h"
#include "Views/App/MapOnlyControlStrip.h"
#include "Database/DatabaseLoader.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Services/AudioPlaybackService.h"
#include "Views/MindmapCanvas.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Support/LocalHttpServer.h"
#include "Support/MapMenuStateGuard.h"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

/// The first widget named `name` under `root`, depth first.
Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    // The root is tested before its children, so a match high in the tree hides a deeper widget of
    // the same name.
    if (root.get_name().raw() == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

// The helpers look widgets up by name afresh on each call, because a sheet's widgets leave the
// tree when it closes. A pointer into a sheet must not be kept across a wait that closes it.
class RootViewMapSheetsTest : public test::RootViewGuiTest {
protected:
    // The window has to be open before any helper runs, since named() dereferences it without a
    // check.
    void SetUp() override {
        RootViewGuiTest::SetUp();
        openWindowPastSearchModal();
    }

    Gtk::Widget* named(const std::string& name) { return findNamed(*window, name); }
    // Stricter than named(): a widget that is in the tree but not drawn counts as not shown. Tests
    // use !named() for a sheet that is gone and !shown() for a panel that may merely be hidden.
    bool shown(const std::string& name) {
        auto* widget = named(name);
        return widget && drawn(*widget);
    }
    // Emits the signal directly, so neither the pointer nor the button's sensitivity plays a part;
    // a test of a greyed-out button must read get_sensitive() itself. A failed assertion here
    // leaves just this helper, and the calling test runs on.
    void click(const std::string& name) {
        auto* button = dynamic_cast<Gtk::Button*>(named(name));
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button->gobj(), "clicked");
    }
    // Reads the shared menu state, while mapNamed() reads the graph, so a test can tell whether a
    // change reached both.
    bool menuLists(const std::string& mapName) {
        for (const auto& map : MapMenuState::shared().maps.get())
            if (map.name == mapName) return true;
        return false;
    }
    // Compares the name exactly, blanks and case included, and answers nullopt when no map in the
    // graph has it.
    std::optional<std::int64_t> mapNamed(const std::string& mapName) {
        for (const auto& map : viewModel->mindmap()->maps.get())
            if (map.name == mapName) return map.id;
        return std::nullopt;
    }

    /// Makes a map through the sheet, as the menu command does.
    void makeMapWithTheSheet(const std::string& mapName) {
        platform::NotificationCenter::defaultCenter().post(notifications::showNewMapModal);
        ASSERT_TRUE(runUntil([&] { return shown("new-map-sheet") && shown("map-name"); }));
        auto* entry = dynamic_cast<Gtk::Entry*>(named("map-name"));
        ASSERT_NE(entry, nullptr);
        // The blanks are deliberate: "  Travel " has to be stored as "Travel" for
        // mapNamed("Travel") to find it.
        entry->set_text("  " + mapName + " ");
        click("Create");
        // Callers look the new map up straight after this without waiting, so the wait for the
        // sheet to leave the tree is what orders the two.
        ASSERT_TRUE(runUntil([&] { return !named("new-map-sheet"); })) << "the sheet closes once the map is made";
    }

    // Built with the fixture object, before SetUp runs, so the page can already be served when the
    // window opens.
    LocalHttpServer server{sitePages({{"/kites", "<!doctype html><title>Kite Field Notes</title><h1>Kites</h1>"}})};
    test::MapMenuStateGuard menuState;
};

}  // namespace

TEST_F(RootViewMapSheetsTest, ANewMapIsListedInTheMenuAndThePickerAndTakesAMovedTopic) {
    open(server, "/kites");
    auto& graph = *viewModel->mindmap();
    // Taken while the default map is current; once the sheet has made "Travel",
    // currentMapBranches() answers for that map instead. The id is copied, as the branches change
    // later.
    const Uuid topic = graph.currentMapBranches().at(0).id;

    makeMapWithTheSheet("Travel");
    const auto travel = mapNamed("Travel");
    ASSERT_TRUE(travel) << "the name is stored trimmed";
    EXPECT_EQ(graph.currentMapId.get(), *travel) << "the new map is shown";
    EXPECT_TRUE(menuLists("Travel"));
    auto* controls = &window->mapPane()->mapControls();
    ASSERT_NE(controls, nullptr);
    // The entries are read on the next line with no wait, so the picker is brought up to date by
    // hand first.
    controls->refresh();
    const auto entries = controls->mapPickerEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Travel"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "New Mindmap..."), entries.end());

    // The same name again, in capitals: refused on the sheet, which stays open.
    platform::NotificationCenter::defaultCenter().post(notifications::showNewMapModal);
    ASSERT_TRUE(runUntil([&] { return shown("map-name"); }));
    dynamic_cast<Gtk::Entry*>(named("map-name"))->set_text("TRAVEL");
    click("Create");
    ASSERT_TRUE(runUntil([&] { return shown("map-sheet-error"); }));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(named("map-sheet-error"))->get_text(), "A map with this name already exists");
    click("Cancel");
    ASSERT_TRUE(runUntil([&] { return !named("new-map-sheet"); }));

    // "Move To..." ▸ "Travel" in the topic's menu on the canvas of the default map.
    graph.switchToMap(Map::kDefaultMapId);
    // This local menu owns the items that moveTo and toTravel point into, so it has to live until
    // the action has run.
    const auto menu = window->canvas()->nodes().actions().topicMenu(topic);
    const ombrel::NodeMenuItem* moveTo = nullptr;
    for (const auto& item : menu)
        if (item.title == "Move To...") moveTo = &item;
    ASSERT_NE(moveTo, nullptr);
    const ombrel::NodeMenuItem* toTravel = nullptr;
    for (const auto& item : moveTo->children)
        if (item.title == "Travel") toTravel = &item;
    ASSERT_NE(toTravel, nullptr);
    toTravel->action();
    // The move also switches the window to "Travel". That map was empty, so one branch there is
    // the moved topic.
    ASSERT_TRUE(runUntil([&] { return graph.currentMapId.get() == *travel && graph.currentMapBranches().size() == 1; }));
    // The old id still finds the source branch in the graph after the move, which lets the two
    // names be compared.
    EXPECT_EQ(graph.currentMapBranches()[0].name, graph.branches()[*graph.branchIndex(topic)].name);
    ASSERT_TRUE(runUntil([&] {
        const auto node = viewModel->currentSiteNode.get();
        // The viewer may catch up later than the map, so this is polled; the emptiness check
        // guards the [0] below.
        return node && !graph.currentMapBranches().empty() &&
               graph.currentMapBranches()[0].siteNodes.front().id == node->id;
    })) << "the viewer follows the topic it showed";

    // What a restart reads back.
    graph.flushPendingSave();
    // The save is started and then waited for before the file is read; a load any earlier could
    // see the state before the move.
    graph.waitForSaveWorker();
    const auto stored = db::DatabaseLoader(database).loadMindmapGraph(defaults);
    ASSERT_TRUE(stored);
    int inTravel = 0;
    for (const auto& branch : stored->branches) {
        // The live branch in "Travel" has a new id, as the one with the old id must be marked
        // deleted. A count of 0 would mean the move was not saved, 2 that it was saved twice.
        if (branch.mapId == *travel && !branch.deletedAt) ++inTravel;
        if (branch.id == topic) {
            EXPECT_TRUE(branch.deletedAt.has_value()) << "the source stays as history";
        }
    }
    EXPECT_EQ(inTravel, 1);
}

TEST_F(RootViewMapSheetsTest, DeletingAMapAsksFirstAndThenRemovesIt) {
    makeMapWithTheSheet("Scratch");
    const auto scratch = mapNamed("Scratch");
    ASSERT_TRUE(scratch);

    // The notification names no map: the sheet edits the one on screen, which is "Scratch" because
    // making a map switches to it.
    platform::NotificationCenter::defaultCenter().post(notifications::showEditMapModal);
    ASSERT_TRUE(runUntil([&] { return shown("edit-map-sheet") && shown("Delete Map"); }));
    click("Delete Map");
    // An empty map too: nothing goes before the user says so.
    ASSERT_TRUE(runUntil([&] { return shown("delete-confirmation"); }));
    EXPECT_TRUE(menuLists("Scratch"));
    ASSERT_TRUE(db::MapRepository(database).findById(*scratch));
    screenshot("map-delete-confirmation");

    click("Cancel Delete");
    // Cancelling goes back to the form with the sheet still open, so deletion can be asked for
    // again.
    ASSERT_TRUE(runUntil([&] { return !shown("delete-confirmation") && shown("Delete Map"); }));
    click("Delete Map");
    ASSERT_TRUE(runUntil([&] { return shown("delete-confirmation"); }));
    click("Delete");
    ASSERT_TRUE(runUntil([&] { return !menuLists("Scratch"); }));
    ASSERT_TRUE(runUntil([&] { return !window->model().state().showEditMapModal; }));
    ASSERT_TRUE(runUntil([&] { return !named("edit-map-sheet"); }));
    EXPECT_EQ(viewModel->mindmap()->currentMapId.get(), Map::kDefaultMapId);
    // The row is deleted through the save worker, so the database is read after it has finished.
    viewModel->mindmap()->waitForSaveWorker();
    EXPECT_FALSE(db::MapRepository(database).findById(*scratch));
}

// Both sheets' first frame shows the form alone, and "Create" waits for a name; on the
// default map "Delete Everything" is offered only by the confirmation "Delete Map" opens.
TEST_F(RootViewMapSheetsTest, TheSheetsOpenOnTheFormAndTheDefaultMapIsEmptiedOnlyOnceAsked) {
    platform::NotificationCenter::defaultCenter().post(notifications::showNewMapModal);
    ASSERT_TRUE(runUntil([&] { return shown("new-map-sheet") && shown("map-name"); }));
    // The wait above ends as soon as the form is drawn; letting further frames pass catches a
    // panel that turns up late.
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(shown("delete-confirmation")) << "no delete panel under the new map's form";
    auto* create = named("Create");
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(create->get_sensitive()) << "no name, nothing to create";
    screenshot("new-map-sheet-first-frame");
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return !named("new-map-sheet"); }));

    open(server, "/kites");
    const Uuid siteNodeId = viewModel->currentSiteNode.get()->id;
    platform::NotificationCenter::defaultCenter().post(notifications::showEditMapModal);
    ASSERT_TRUE(runUntil([&] { return shown("edit-map-sheet") && shown("Delete Map"); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(shown("delete-confirmation"));
    EXPECT_FALSE(shown("Delete Everything")) << "the default map is emptied only once the user is asked";
    screenshot("edit-map-sheet-first-frame");
    // A real pointer click, unlike click(). The wrapper stops the test if the helper fails, since
    // a fatal failure inside it would otherwise end just the helper.
    ASSERT_NO_FATAL_FAILURE(clickOn(*named("Delete Map")));
    ASSERT_TRUE(runUntil([&] { return shown("delete-confirmation") && shown("Delete Everything"); }));
    EXPECT_TRUE(viewModel->findSiteNodeById(siteNodeId)) << "asking deletes nothing";
    ASSERT_NO_FATAL_FAILURE(clickOn(*named("Cancel Delete")));
    ASSERT_TRUE(runUntil([&] { return !shown("delete-confirmation") && shown("Delete Map"); }));
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return !named("edit-map-sheet"); }));
    EXPECT_TRUE(viewModel->findSiteNodeById(siteNodeId));
}

// A page playing sound in another map: that map's entry in the picker carries the
// speaker and the picker's label shows it pulsing; the current map never does.
TEST_F(RootViewMapSheetsTest, ThePickerMarksTheMapsThatPlaySound) {
    open(server, "/kites");
    auto& graph = *viewModel->mindmap();
    const Uuid playing = graph.currentMapBranches().at(0).siteNodes.at(0).id;
    std::string defaultName;
    for (const auto& map : graph.maps.get())
        if (map.id == Map::kDefaultMapId) defaultName = map.name;
    // Making "Quiet" switches to it, which turns the default map with the playing page into
    // another map.
    makeMapWithTheSheet("Quiet");
    auto* controls = &window->mapPane()->mapControls();
    ASSERT_NE(controls, nullptr);
    controls->refresh();
    EXPECT_TRUE(controls->mapPickerSpeakerEntries().empty());
    EXPECT_FALSE(controls->mapPickerShowsSpeaker());

    auto& audio = AudioPlaybackService::shared();
    const Uuid webView = Uuid::random();
    // No real web view plays here: a random id is paired with the page's node, and the report
    // below says that id has sound.
    audio.observeWebView(webView, playing);
    audio.applyEngineReport(webView, true);
    ASSERT_TRUE(runUntil([&] { return controls->mapPickerShowsSpeaker(); }));
    EXPECT_EQ(controls->mapPickerSpeakerEntries(), std::vector<std::string>{defaultName});
    screenshot("map-picker-speaker");

    // On the map that plays, its entry shows the check mark and no speaker.
    graph.switchToMap(Map::kDefaultMapId);
    ASSERT_TRUE(runUntil([&] { return controls->mapPickerSpeakerEntries().empty(); }));
    EXPECT_TRUE(controls->mapPickerShowsSpeaker()) << "sound in any map shows in the label";

    // The service is shared by the whole process, so the made-up web view is taken out again
    // before the test ends.
    audio.stopObserving(webView);
    ASSERT_TRUE(runUntil([&] { return !controls->mapPickerShowsSpeaker(); }));
}
