// The Map menu's items change while the window's menu bar is on screen (maps arriving
// after the window, as when another program held the map's file at launch, or a map
// made, renamed or deleted): the toolkit's menu buttons follow without a complaint.

#include "Views/App/MenuBar.h"

#include "Models/MapMenuState.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/CriticalMessages.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::app::gtk;

namespace {

class MapMenuOnScreen : public test::GtkDisplayTest {
protected:
    void TearDown() override { MapMenuState::shared().update({}, Map::kDefaultMapId); }

    static std::vector<Map> maps(int count) {
        std::vector<Map> list;
        for (int i = 1; i <= count; ++i) list.push_back(Map{.id = i, .name = "Map " + std::to_string(i)});
        return list;
    }
};

TEST_F(MapMenuOnScreen, ItemsAndTheirKeysChangeUnderTheShownMenuBarWithoutACriticalMessage) {
    auto application = Gtk::Application::create("app.ombrel.Ombrel.MapMenuOnScreenTests",
                                                 Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(application->register_application());
    MenuBar bar(*application, {});
    MapMenuContent content(bar.mapSection(), *application, application.get());
    application->set_menubar(bar.model());
    // The maps known before the window: the Default map alone, as a locked file gives.
    MapMenuState::shared().update(maps(1), Map::kDefaultMapId);

    auto* window = new Gtk::ApplicationWindow(application);
    window->set_show_menubar(true);
    window->set_default_size(600, 300);
    window->present();
    ASSERT_TRUE(waitForFrames());

    test::CriticalMessages criticals;
    MapMenuState::shared().update(maps(3), 2);  // the map's file read once the lock went
    ASSERT_TRUE(waitForFrames());
    MapMenuState::shared().update(maps(2), 1);  // a map deleted
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(bar.mapSection()->get_n_items(), 2);
    EXPECT_EQ(application->get_accels_for_action("app." + MapMenuContent::actionName(2)).size(), 1u);
    EXPECT_TRUE(application->get_accels_for_action("app." + MapMenuContent::actionName(3)).empty());
    EXPECT_TRUE(criticals.messages().empty()) << criticals.messages().front();

    window->destroy();
    delete window;
}

}  // namespace
