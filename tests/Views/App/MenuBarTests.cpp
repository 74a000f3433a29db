/*
 * Checks the application's menu bar as data, reading GIO menu models and activating actions
 * without opening a window. A fresh action group per test stands in for the application: MenuBar
 * and MapMenuContent fill it, and the tests then activate actions by name and record the
 * notifications that follow. The map items are driven through the shared MapMenuState, which
 * outlives each test and so has to be reset between them. The accelerator checks need a real
 * Gtk::Application object, while the pruning test works on a menu built by hand and turns the main
 * queue itself.
 */
#include "Views/App/MenuBar.h"

#include "App/AppNotifications.h"
#include "Models/MapMenuState.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/MainSchedulerFixture.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ombrel;
using namespace ombrel::app;
using namespace ombrel::app::gtk;

// These tests use menu models and action groups only: no display is needed.
namespace {

class MenuBarTest : public test::MainSchedulerTest {
protected:
    // Gio::init registers giomm's wrapper types, which must happen before the first menu or action
    // group is created; once for the suite is enough.
    static void SetUpTestSuite() { Gio::init(); }
    void SetUp() override {
        MainSchedulerTest::SetUp();
        actions = Gio::SimpleActionGroup::create();
    }
    void TearDown() override {
        // The menu state is one object for the whole process, so maps left in it would show up in
        // the next test's menu.
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        MainSchedulerTest::TearDown();
    }

    // Every notification posted while `action` is activated.
    std::vector<platform::Notification> activate(const std::string& action,
                                                 const Glib::VariantBase& parameter = Glib::VariantBase()) {
        // Only notifications posted synchronously are caught: the list is returned straight after
        // the activation, without running the scheduler.
        std::vector<platform::Notification> posts;
        std::vector<platform::ObserverToken> tokens;
        // A set, because two commands may share a notification name. Observing that name twice
        // would record one post as two and break the callers' count of exactly one.
        std::set<std::string> names;
        for (const auto& command : menuCommands())
            if (!command.notification.empty()) names.insert(command.notification);
        names.insert(MapMenuState::kSwitchToMapNotification);
        for (const auto& name : names)
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [&](const platform::Notification& n) { posts.push_back(n); }));
        actions->activate_action(action, parameter);
        return posts;
    }

    // The "s" format hands back a newly allocated string, which has to be freed here. An item
    // without the attribute leaves the pointer null and gives an empty string.
    static std::string label(const Glib::RefPtr<Gio::MenuModel>& model, int index) {
        gchar* text = nullptr;
        g_menu_model_get_item_attribute(model->gobj(), index, G_MENU_ATTRIBUTE_LABEL, "s", &text);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    static std::string actionOf(const Glib::RefPtr<Gio::MenuModel>& model, int index) {
        gchar* text = nullptr;
        g_menu_model_get_item_attribute(model->gobj(), index, G_MENU_ATTRIBUTE_ACTION, "s", &text);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    // Labels of a menu's items, section by section, "|" between sections.
    static std::string outline(const Glib::RefPtr<Gio::MenuModel>& menu) {
        // Each top-level item must be a section link, since the section is used without a null
        // check. A submenu inside a section adds just its label, and an empty section adds nothing
        // but still gets its separator.
        std::string text;
        for (int s = 0; s < menu->get_n_items(); ++s) {
            auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
            if (s) text += " | ";
            for (int i = 0; i < section->get_n_items(); ++i) text += (i ? ", " : "") + label(section, i);
        }
        return text;
    }

    // Actions are stored here under their bare names; the "app." prefix appears only in the menu
    // items and in accelerator lookups.
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
};

}  // namespace

TEST_F(MenuBarTest, MenusHoldTheirItemsInSectionsInOrder) {
    MenuBar bar(*actions, {});
    const auto& model = bar.model();
    ASSERT_EQ(model->get_n_items(), 4);
    EXPECT_EQ(label(model, 0), "Ombrel");
    EXPECT_EQ(label(model, 1), "File");
    EXPECT_EQ(label(model, 2), "View");
    EXPECT_EQ(label(model, 3), "Help");
    EXPECT_EQ(outline(bar.menu("Ombrel")),
              "About Ombrel, Check for Updates... | Settings..., Connect Agent\u2026 | Quit Ombrel");
    EXPECT_EQ(outline(bar.menu("File")),
              "Begin New Topic, Explore From Here, Search Mindmap, Re-analyze Topic Names | Map | Share Current Topic... | "
              "Open Share File..., Import from Another Browser\u2026");
    EXPECT_EQ(outline(bar.menu("View")),
              "Show/Hide Pageview, Show/Hide Sidebar, Show/Hide Chat | Actual Size, Zoom In, Zoom Out | "
              "Enter Full Screen | Back, Forward, Reload Page");
    EXPECT_EQ(outline(bar.menu("Help")), "Ombrel Help");

    auto mapSection = bar.menu("File")->get_item_link(1, Gio::MenuModel::Link::SECTION);
    auto mapMenu = mapSection->get_item_link(0, Gio::MenuModel::Link::SUBMENU);
    ASSERT_TRUE(mapMenu);
    // The outline starts with a separator because the first section, where the maps would be
    // listed, is empty here.
    EXPECT_EQ(outline(mapMenu), " | New Map..., Edit Current Map..., Share Map...");
}

TEST_F(MenuBarTest, EveryItemActivatesItsActionAndPostsItsNotification) {
    int helps = 0, quits = 0;
    MenuBar bar(*actions, {[&] { ++helps; }, [&] { ++quits; }});
    for (const auto& command : menuCommands()) {
        SCOPED_TRACE(command.title);
        const auto posts = activate(command.action);
        // Commands of any other kind must stay silent; the two counters after the loop show that
        // each handler ran exactly once over the whole list.
        if (command.kind != MenuCommandKind::post) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].name, command.notification);
        // Only the presence of an object is compared, not its value.
        EXPECT_EQ(posts[0].object.has_value(), command.object.has_value());
    }
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuBarTest, AcceleratorsReachTheApplication) {
    auto application = Gtk::Application::create("app.ombrel.Ombrel.MenuTests", Gio::Application::Flags::NON_UNIQUE);
    MenuBar::installAccelerators(*application);
    for (const auto& command : menuCommands()) {
        std::vector<std::string> accelerators, expected;
        for (const auto& a : application->get_accels_for_action("app." + command.action)) accelerators.push_back(a);
        for (const auto& a : command.accelerators) {
            // GTK writes accelerators in its own normal form.
            guint key = 0;
            GdkModifierType modifiers{};
            // Parsing and writing the expected text back makes both sides comparable: "<Ctrl>1",
            // for example, becomes "<Control>1". The lists are compared in order, and a command
            // without accelerators must yield an empty one.
            ASSERT_TRUE(gtk_accelerator_parse(a.c_str(), &key, &modifiers)) << a;
            gchar* name = gtk_accelerator_name(key, modifiers);
            expected.push_back(name);
            g_free(name);
        }
        EXPECT_EQ(accelerators, expected) << command.title;
    }
}

TEST_F(MenuBarTest, MapItemsFollowTheMenuStateAndSwitchThroughIt) {
    auto application = Gtk::Application::create("app.ombrel.Ombrel.MapMenuTests", Gio::Application::Flags::NON_UNIQUE);
    MenuBar bar(*actions, {});
    // Declared after the bar because it fills the bar's own map section; the action group receives
    // the map actions and the application their keys.
    MapMenuContent content(bar.mapSection(), *actions, application.get());
    std::vector<Map> maps;
    // Twelve maps go past the nine that get a digit key: index 8 is map 9 with "<Control>9", while
    // index 9 is map 10 with none.
    for (int i = 1; i <= 12; ++i) maps.push_back(Map{.id = i, .name = "Map " + std::to_string(i)});
    MapMenuState::shared().update(maps, 3);

    const auto& section = bar.mapSection();
    ASSERT_EQ(section->get_n_items(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::int64_t id = i + 1;
        EXPECT_EQ(label(section, i), "Map " + std::to_string(id));
        EXPECT_EQ(actionOf(section, i), "app." + MapMenuContent::actionName(id));
        bool checked = false;
        actions->get_action_state(MapMenuContent::actionName(id), checked);
        EXPECT_EQ(checked, id == 3);
        const auto accels = application->get_accels_for_action("app." + MapMenuContent::actionName(id));
        if (i < 9) {
            ASSERT_EQ(accels.size(), 1u);
            EXPECT_EQ(std::string(accels[0]), "<Control>" + std::to_string(id));
        } else {
            EXPECT_TRUE(accels.empty());
        }
    }

    // Choosing the current map switches nothing; another map posts the switch.
    EXPECT_TRUE(activate(MapMenuContent::actionName(3)).empty());
    const auto posts = activate(MapMenuContent::actionName(11));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].userInfo["mapId"], 11);
    // Choosing map 11 only posts the request; the current map stays 3 until the state itself is
    // updated.
    EXPECT_EQ(MapMenuState::shared().currentMapId.get(), 3);

    // Fewer maps: the surplus items and their actions and keys go.
    MapMenuState::shared().update({maps[0]}, 1);
    EXPECT_EQ(section->get_n_items(), 1);
    EXPECT_FALSE(actions->has_action(MapMenuContent::actionName(2)));
    EXPECT_TRUE(application->get_accels_for_action("app." + MapMenuContent::actionName(2)).empty());
    bool checked = false;
    actions->get_action_state(MapMenuContent::actionName(1), checked);
    EXPECT_TRUE(checked);
}

TEST_F(MenuBarTest, PrunerKeepsCloseAndFullScreenItemsOutOfFileAndView) {
    auto bar = Gio::Menu::create();
    auto file = Gio::Menu::create();
    auto fileSection = Gio::Menu::create();
    // The items to prune sit inside a section here but directly in the View menu below, so both
    // depths are covered.
    fileSection->append("Begin New Topic", "app.begin-new-topic");
    fileSection->append("Close", "window.close");
    fileSection->append("Close All", "app.close-all");
    file->append_section(fileSection);
    auto view = Gio::Menu::create();
    view->append("Enter Full Screen", "app.toggle-full-screen");
    view->append("Full Screen", "win.toggle-fullscreen");
    auto other = Gio::Menu::create();
    other->append("Close", "window.close");
    bar->append_submenu("File", file);
    bar->append_submenu("View", view);
    bar->append_submenu("Window", other);

    // The constructor prunes at once: the counts below hold before the scheduler has run.
    MenuPruner pruner(bar);
    EXPECT_EQ(fileSection->get_n_items(), 1);
    EXPECT_EQ(actionOf(fileSection, 0), "app.begin-new-topic");
    EXPECT_EQ(view->get_n_items(), 1);
    EXPECT_EQ(actionOf(view, 0), "app.toggle-full-screen");
    EXPECT_EQ(other->get_n_items(), 1);  // other menus are left as they are

    // An item added back later is removed again on the next turn of the main queue.
    fileSection->append("Close", "window.close");
    // Still two items, so the removal is queued rather than done inside the append.
    EXPECT_EQ(fileSection->get_n_items(), 2);
    scheduler.runUntilIdle();
    EXPECT_EQ(fileSection->get_n_items(), 1);
    other->append("Close again", "window.close");
    scheduler.runUntilIdle();
    EXPECT_EQ(other->get_n_items(), 2);
}
