// The Map menu's items change while the window's menu bar is on screen (maps arriving
// after the window, as when another program held the map's file at launch, or a map
// made, renamed or deleted): the toolkit's menu buttons follow without a complaint.

#include "Views/App/MenuBar.h"

#include "Models/MapMenuState.h"
#include "PlatformGtk/GtkDisplayTest.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::app::gtk;

namespace {

/// Counts the toolkit's and GLib's critical messages while it lives.
class CriticalMessages {
public:
    CriticalMessages() {
        for (const char* domain : kDomains)
            handlers_.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                &CriticalMessages::count, this));
    }
    ~CriticalMessages() {
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    static void count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<CriticalMessages*>(self)->messages_.push_back(std::string(domain ? domain : "") + ": " +
                                                                  (message ? message : ""));
    }
    static constexpr const char* kDomains[] = {"GLib-GObject", "GLib", "Gtk", "GLib-GIO"};
    std::vector<guint> handlers_;
    std::vector<std::string> messages_;
};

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

    CriticalMessages criticals;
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
