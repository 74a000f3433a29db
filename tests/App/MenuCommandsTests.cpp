/*
 * Checks the application menu from its command table to what choosing an entry does. The table is
 * compared with a list of expected titles, keys and notifications, and each posting command is
 * then performed with a recorder listening. Map entries are tested first as a pure function of a
 * map list and then through the shared map menu state, which the map picker reads too. The last
 * test ties the control bar's tooltips to the same key bindings.
 */
#include "App/MenuCommands.h"

#include "App/BrowserControlBarState.h"
#include "App/Chrome/KeyLabels.h"
#include "App/MapPickerEntries.h"
#include "Models/Map.h"
#include "Models/MapMenuState.h"

#include "App/AppTestSupport.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace ombrel;
using namespace ombrel::app;

namespace {

// The accelerator is compared with the first one of a command. Further ones are not listed here,
// though the uniqueness test covers them.
struct Expected {
    const char* menu;
    const char* title;
    const char* accelerator;  // "" for none
    const char* notification;
};

// Every menu command with its title, key and notification.
const Expected kExpected[] = {
    {"Ombrel", "About Ombrel", "", "ShowAbout"},
    {"Ombrel", "Check for Updates...", "", "CheckForUpdates"},
    {"Ombrel", "Settings...", "<Control>comma", "ShowSettings"},
    {"Ombrel", "Connect Agent\u2026", "", "ombrelOpenSettings"},
    {"File", "Begin New Topic", "<Control>b", "TriggerBegin"},
    {"File", "Explore From Here", "<Control>e", "TriggerBeginHere"},
    {"File", "Search Mindmap", "<Control><Shift>f", "TriggerSearch"},
    {"File", "Re-analyze Topic Names", "<Control><Alt>r", "ReanalyzeTopicNaming"},
    {"File", "Share Current Topic...", "", "ombrel.shareCurrentTopic"},
    {"File", "Open Share File...", "", "ombrel.openShareFile"},
    {"File", "Import from Another Browser\u2026", "", "showMigrationWizard"},
    {"Map", "New Map...", "", "ShowNewMapModal"},
    {"Map", "Edit Current Map...", "", "ShowEditMapModal"},
    {"Map", "Share Map...", "", "ombrel.shareCurrentMap"},
    {"View", "Show/Hide Pageview", "<Control>slash", "TogglePageView"},
    {"View", "Show/Hide Sidebar", "<Control>period", "ToggleTrough"},
    {"View", "Show/Hide Chat", "<Control><Shift>l", "ToggleAgentChat"},
    {"View", "Actual Size", "<Control>0", "ZoomActualSize"},
    {"View", "Zoom In", "<Control>plus", "ZoomIn"},
    {"View", "Zoom Out", "<Control>minus", "ZoomOut"},
    {"View", "Enter Full Screen", "F11", "ToggleFullScreen"},
    {"View", "Back", "<Alt>Left", "GoBack"},
    {"View", "Forward", "<Alt>Right", "GoForward"},
    {"View", "Reload Page", "F5", "ReloadPage"},
};

// Returns the first command with the title, or null when there is none. The pointer leads into the
// list that menuCommands() gives, so it relies on that list outliving the call.
const MenuCommand* byTitle(const std::string& title) {
    for (const auto& command : menuCommands())
        if (command.title == title) return &command;
    return nullptr;
}

class MenuCommandsTest : public test::MainSchedulerTest {};

/// Puts the program's map menu state back as it was once the case is done.
class MapMenuStateKeeper {
public:
    // Copies the maps and the current id out of the shared state, so later updates to it do not
    // touch what was kept.
    MapMenuStateKeeper()
        : maps_(MapMenuState::shared().maps.get()), currentMapId_(MapMenuState::shared().currentMapId.get()) {}
    // Runs even when an ASSERT leaves the test early, so later tests in the process do not inherit
    // this one's maps.
    ~MapMenuStateKeeper() { MapMenuState::shared().update(maps_, currentMapId_); }

private:
    std::vector<Map> maps_;
    std::int64_t currentMapId_;
};

}  // namespace

TEST_F(MenuCommandsTest, EveryCommandHasItsTitleKeyAndNotification) {
    for (const auto& e : kExpected) {
        SCOPED_TRACE(e.title);
        const auto* command = byTitle(e.title);
        // Fatal, because the lines below dereference the pointer. The loop ends at the first title
        // not found.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->menu, e.menu);
        EXPECT_EQ(command->kind, MenuCommandKind::post);
        EXPECT_EQ(command->notification, e.notification);
        // An empty string means the command must have no key at all, not merely a different one.
        if (*e.accelerator) {
            ASSERT_FALSE(command->accelerators.empty());
            EXPECT_EQ(command->accelerators.front(), e.accelerator);
        } else {
            EXPECT_TRUE(command->accelerators.empty());
        }
    }
    // Help is checked apart from the table, since it opens something instead of posting a
    // notification.
    ASSERT_NE(byTitle("Ombrel Help"), nullptr);
    EXPECT_EQ(byTitle("Ombrel Help")->kind, MenuCommandKind::openHelp);
}

TEST_F(MenuCommandsTest, ActionNamesAndAcceleratorsAreUnique) {
    std::set<std::string> actions, accelerators;
    for (const auto& command : menuCommands()) {
        EXPECT_TRUE(actions.insert(command.action).second) << command.action;
        // Compares addresses, not contents: the lookup by action must give the very entry of the
        // list, which also shows that repeated calls share one list.
        EXPECT_EQ(findMenuCommand(command.action), &command);
        for (const auto& accelerator : command.accelerators)
            EXPECT_TRUE(accelerators.insert(accelerator).second) << accelerator;
    }
    // The first nine maps take Control+1 to Control+9.
    for (int digit = 1; digit <= 9; ++digit) EXPECT_FALSE(accelerators.count("<Control>" + std::to_string(digit)));
}

TEST_F(MenuCommandsTest, PerformingACommandPostsItsNotificationOnce) {
    for (const auto& command : menuCommands()) {
        // Commands of another kind have no notification to wait for.
        if (command.kind != MenuCommandKind::post) continue;
        SCOPED_TRACE(command.title);
        // A new recorder for each command starts with no posts and listens for that command's name
        // alone, so the count of one belongs to this call.
        test::NotificationRecorder recorder({command.notification});
        performMenuCommand(command);
        ASSERT_EQ(recorder.posts.size(), 1u);
        const auto& post = recorder.posts.front();
        EXPECT_TRUE(post.userInfo.empty());
        if (command.title == "Connect Agent\u2026") {
            ASSERT_TRUE(post.object.has_value());
            // The cast matches the exact stored type and throws otherwise, so the object has to be
            // a std::string and not a character pointer.
            EXPECT_EQ(std::any_cast<std::string>(post.object), "agents");
        } else {
            // "Open Share File..." in particular posts no object: the sharing code asks for a file.
            EXPECT_FALSE(post.object.has_value());
        }
    }
}

TEST_F(MenuCommandsTest, FirstNineMapsTakeControlDigitsAndOnlyTheCurrentOneIsChecked) {
    std::vector<Map> maps;
    // Twelve maps go past the nine digits. Indexes 0 to 8 get Control+1 to Control+9, and indexes
    // 9 to 11 get no key.
    for (int i = 1; i <= 12; ++i) maps.push_back(Map{.id = i, .name = "Map " + std::to_string(i)});
    // The second argument is a map id, not an index: id 3 sits at index 2, and that is the item to
    // be checked.
    const auto items = mapMenuItems(maps, 3);
    ASSERT_EQ(items.size(), 12u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].mapId, maps[i].id);
        EXPECT_EQ(items[i].title, maps[i].name);
        EXPECT_EQ(items[i].checked, maps[i].id == 3);
        if (i < 9)
            EXPECT_EQ(items[i].accelerator, "<Control>" + std::to_string(i + 1));
        else
            EXPECT_FALSE(items[i].accelerator);
    }
    // A lone map still gets its digit and its check mark.
    const auto single = mapMenuItems({Map{.id = 1, .name = "Default Map"}}, 1);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].accelerator, "<Control>1");
    EXPECT_TRUE(single[0].checked);
}

// The menu and the map picker read the program's map menu state: its maps and current
// map, every change told; choosing another map asks for the switch, the current one
// asks nothing.
TEST_F(MenuCommandsTest, TheMapItemsFollowTheMapMenuStateAndChoosingOneAsksForTheSwitch) {
    // Made before the shared state is changed, so it holds the earlier values, and destroyed last
    // of the locals.
    MapMenuStateKeeper keep;
    auto& state = MapMenuState::shared();
    // Sets a known start before observing, so this update is not counted.
    state.update({Map{.id = 1, .name = "Default Map"}}, 1);
    int changes = 0;
    auto connections = observeMapMenu([&] { ++changes; });

    state.update({Map{.id = 1, .name = "Default Map"}, Map{.id = 4, .name = "Research"}}, 4);
    // Maps and current id change together here. The number of signals for that is left open, and
    // at least one is enough.
    EXPECT_GE(changes, 1);
    const auto items = currentMapMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].title, "Research");
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[0].checked);
    EXPECT_EQ(map_picker::currentName(), "Research");
    // The picker lists the maps in the state's order. Entry 0 is the map that is not current and
    // plays a sound, while entry 1 is map 4, the current one.
    const auto entries = map_picker::entries({1}, true, "Organise Map…");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].title, "Default Map");
    EXPECT_TRUE(entries[0].playsSound);
    EXPECT_TRUE(entries[1].checked);

    // The count so far is not fixed, so the next step is measured against it.
    const int before = changes;
    state.currentMapId = 1;
    EXPECT_GT(changes, before) << "a change of the current map alone is told";

    test::NotificationRecorder recorder({MapMenuState::kSwitchToMapNotification});
    // The assignment above made map 1 current, so choosing it posts nothing. Map 4 then gives the
    // single post, with its id in userInfo.
    switchToMapFromMenu(1);
    EXPECT_TRUE(recorder.posts.empty()) << "the current map needs no switch";
    switchToMapFromMenu(4);
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0].userInfo.at("mapId").get<std::int64_t>(), 4);

    // The observers write to a local counter, and the keeper updates the state once more after
    // that counter is gone. They must be disconnected before the test ends.
    for (auto& connection : connections) connection.disconnect();
    const int afterDisconnect = changes;
    // A real change from 1 to 4, so an observer still connected would raise the count.
    state.currentMapId = 4;
    EXPECT_EQ(changes, afterDisconnect);
}

// The control bar's tooltips name the keys of this desktop that the View menu shows
// for the same steps (and what the window's own keys do too): Back is Alt+Left, not a
// Command key of another platform.
TEST(ControlBarKeyNames, TheStepsTooltipsNameTheKeysTheViewMenuBinds) {
    struct Case {
        chrome::ControlId control;
        // The action name that findMenuCommand looks up, not the title shown in the menu.
        const char* command;
    };
    const Case cases[] = {{chrome::ControlId::back, "go-back"}, {chrome::ControlId::forward, "go-forward"}};
    // Default state is enough, as both buttons are expected in the row whatever the page.
    const auto row = chrome::browser_control_bar::controls({});
    for (const auto& c : cases) {
        const auto* command = findMenuCommand(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        ASSERT_FALSE(command->accelerators.empty()) << c.command;
        const auto control = chrome::browser_control_bar::find(row, c.control);
        ASSERT_TRUE(control.has_value()) << c.command;
        // The expected label is computed from the command's first accelerator, so a changed
        // binding has to show up in the tooltip too. Only the part in parentheses is searched for,
        // which leaves the other words of the tooltip free.
        EXPECT_NE(control->tooltip.find("(" + chrome::keys::label(command->accelerators.front()) + ")"),
                  std::string::npos)
            << c.command << ": " << control->tooltip;
    }
}
