#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Views/Settings/SettingsPane.h"
#include "Views/Settings/SettingsSpecialRows.h"
#include "App/AppNotifications.h"
#include "Platform/Config.h"
#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Models/SettingsManager.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/WindowAdoptionReporter.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

/// The window as the application builds it: after the view model's start-up over a
/// temporary data folder, with the real WebKitGTK engine in the shared factory.
class RootViewTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        launch();
    }
};

}  // namespace

TEST_F(RootViewTest, ThePageViewerShowsTheStartPageThenOpensAddressesInTheMapsSession) {
    std::mutex mutex;
    std::vector<std::string> agents;
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target != "/hello") {
            response.status = 404;
            return response;
        }
        std::lock_guard lock(mutex);
        agents.push_back(request.headers.count("user-agent") ? request.headers.at("user-agent") : "");
        response.body = "<!doctype html><title>Hello from loopback</title><p>hi</p>";
        return response;
    });

    std::optional<app::RootView> window;
    window.emplace(freshWindowModel(window), "", Glib::RefPtr<Gio::MenuModel>());
    window->present();
    auto& view = window->webView();

    // The pool made the view, registered it as the active entry and the page viewer shows it.
    auto& registry = WebViewRegistry::shared();
    const auto entry = registry.getWebViewId(view);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(registry.activeEntryId.get(), entry);
    EXPECT_EQ(window->pageViewer().controller().webView().get(), &view);
    EXPECT_TRUE(runUntil([&] { return view.title() == "Ombrel"; })) << view.title();
    // The window is adopted (from an idle turn) once its content is in place, and the
    // page stays in the viewer.
    EXPECT_TRUE(runUntil([&] { return adopted != nullptr; }));
    EXPECT_EQ(adopted, GTK_WINDOW(window->gobj()));
    EXPECT_EQ(view.host(), static_cast<platform::WebViewHost*>(&window->pageViewer()));

    const auto map = db::MapRepository(database).findById(Map::kDefaultMapId);
    ASSERT_TRUE(map && map->dataStoreId);
    ASSERT_TRUE(view.dataStore());
    EXPECT_EQ(view.dataStore()->identifier(), map->dataStoreId);

    // An opened address loads through the view model in a probe web view of the map's
    // session, which the page viewer then shows.
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/hello")}});
    ASSERT_TRUE(runUntil([&] { return viewModel->probeWebView.get() != nullptr; }));
    auto probe = viewModel->probeWebView.get();
    ASSERT_TRUE(runUntil([&] { return probe->title() == "Hello from loopback" && !probe->isLoading(); }))
        << probe->title();
    ASSERT_TRUE(probe->url().has_value());
    EXPECT_EQ(probe->url()->absoluteString(), server.url("/hello"));
    EXPECT_TRUE(runUntil([&] { return window->pageViewer().controller().webView() == probe; }));
    EXPECT_EQ(&window->webView(), probe.get());
    ASSERT_TRUE(probe->dataStore());
    EXPECT_EQ(probe->dataStore()->identifier(), map->dataStoreId);
    EXPECT_TRUE(registry.getProbe(*probe).has_value());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_EQ(agents.front(), Config::safariUserAgent());
    }
    EXPECT_EQ(probe->customUserAgent(), Config::safariUserAgent());

    window.reset();
    EXPECT_FALSE(registry.getWebView(*entry));
}

// Failures the user must be told of show as a message strip in the window, each
// replacing the last, until the user closes it.
TEST_F(RootViewTest, ProblemNotificationsShowAMessageStripUntilClosed) {
    app::BrowserWindowModel windowModel(*viewModel, SettingsManager::shared());
    app::RootView window(windowModel, "", Glib::RefPtr<Gio::MenuModel>());
    window.present();
    EXPECT_FALSE(window.isShowingProblem());
    auto& center = platform::NotificationCenter::defaultCenter();

    struct Case {
        const char* name;
        nlohmann::json userInfo;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"DatabaseLoadFailed", {{"title", "Your maps could not be loaded"}, {"message", "The disk is full."}},
         "Your maps could not be loaded", "The disk is full."},
        {"mindmapSaveFailing", {{"message", "Ombrel could not save your map."}}, "Your map is not being saved",
         "Ombrel could not save your map."},
        {"DatabaseProblem", {{"title", "Opened read-only"}, {"message", "A newer Ombrel wrote this database."}},
         "Opened read-only", "A newer Ombrel wrote this database."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center.post(c.name, c.userInfo);
        runUntil([&] { return window.isShowingProblem(); });
        EXPECT_TRUE(window.isShowingProblem());
        EXPECT_EQ(window.problemTitle(), c.title);
        EXPECT_EQ(window.problemMessage(), c.message);
    }
    window.dismissProblem();
    EXPECT_FALSE(window.isShowingProblem());
    center.post("OpenURLs", {{"title", "not a problem"}});
    EXPECT_FALSE(window.isShowingProblem());

    // Saving that works again takes its own failure away, and no other.
    center.post("mindmapSaveFailing", {{"message", "Ombrel could not save your map."}});
    runUntil([&] { return window.isShowingProblem(); });
    center.post("mindmapSaveRecovered");
    runUntil([&] { return !window.isShowingProblem(); });
    EXPECT_FALSE(window.isShowingProblem());
    center.post("DatabaseProblem", {{"title", "Opened read-only"}, {"message", "A newer Ombrel wrote this database."}});
    runUntil([&] { return window.isShowingProblem(); });
    center.post("mindmapSaveRecovered");
    waitForFrames(1);
    EXPECT_TRUE(window.isShowingProblem());
    window.dismissProblem();

    // Another program holding the map's file is told until it lets go, and letting go
    // takes away only that line.
    const std::string lockedLine = "Another program is using your map; changes will be saved when it lets go";
    center.post("DatabaseLockedByAnotherProgram");
    runUntil([&] { return window.isShowingProblem(); });
    EXPECT_EQ(window.problemTitle(), lockedLine);
    center.post("DatabaseLockReleased");
    runUntil([&] { return !window.isShowingProblem(); });
    EXPECT_FALSE(window.isShowingProblem());
    center.post("mindmapSaveFailing", {{"message", "Ombrel could not save your map."}});
    runUntil([&] { return window.isShowingProblem(); });
    center.post("DatabaseLockReleased");
    waitForFrames(1);
    EXPECT_TRUE(window.isShowingProblem());
    window.dismissProblem();

    // A damaged map's file offers its newest sound backup: the button asks for that copy,
    // and goes with the problem that offered it.
    std::vector<std::string> asked;
    const auto token = center.addObserver("RestoreDatabaseBackup", [&asked](const platform::Notification& n) {
        asked.push_back(n.userInfo.value("backup", ""));
    });
    center.post("DatabaseDamaged", {{"keptAs", "/d/ombrel.damaged-20270105-093000.db"},
                                    {"backup", "/d/backups/ombrel-20270104-090000.db"},
                                    {"backupMade", "2027-01-04T09:00:00Z"}});
    runUntil([&] { return window.isShowingProblem() && window.problemActionButton().get_visible(); });
    EXPECT_EQ(window.problemTitle(), "Your map's file is damaged");
    EXPECT_EQ(window.problemActionButton().get_label(), "Restore Backup");
    window.problemActionButton().activate();
    runUntil([&] { return !asked.empty(); });
    EXPECT_EQ(asked, std::vector<std::string>{"/d/backups/ombrel-20270104-090000.db"});
    center.post("mindmapSaveFailing", {{"message", "Ombrel could not save your map."}});
    runUntil([&] { return window.problemTitle() == "Your map is not being saved"; });
    EXPECT_FALSE(window.problemActionButton().get_visible());
    window.dismissProblem();
}

namespace {

/// The visible top-level windows other than `main`, by their GTK type name.
std::vector<std::string> visibleDialogs(const Gtk::Window& main) {
    std::vector<std::string> names;
    for (auto* window : Gtk::Window::list_toplevels())
        if (window != &main && window->get_visible()) names.push_back(G_OBJECT_TYPE_NAME(window->gobj()));
    return names;
}

}  // namespace

// The menu commands whose answers live in this window show something: About shows the
// settings with their About card, and the update check's outcome is a card over the window.
TEST_F(RootViewTest, AboutAndUpdateCommandsShowAWindow) {
    app::BrowserWindowModel windowModel(*viewModel, SettingsManager::shared());
    app::RootView window(windowModel, "", Glib::RefPtr<Gio::MenuModel>());
    window.present();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(notifications::showAbout);
    ASSERT_NE(window.pageColumn().settingsPane(), nullptr);
    auto* about = window.pageColumn().settingsPane()->cardTitles().back();
    EXPECT_EQ(about->get_text(), "About");
    ASSERT_TRUE(runUntil([&] {
        double x = 0, y = 0;
        return about->get_mapped() && about->translate_coordinates(window.pageColumn().settingsPane()->scroller(), 0, 0, x, y) &&
               y >= 0 && y + about->get_height() <= window.pageColumn().settingsPane()->scroller().get_height();
    })) << "the About card is scrolled into view";
    EXPECT_TRUE(visibleDialogs(window).empty());
    window.model().closeSettings();
    for (auto* other : Gtk::Window::list_toplevels())
        if (other != &window) other->set_visible(false);
    ASSERT_TRUE(waitForFrames());

    struct Case {
        const char* name;
        nlohmann::json userInfo;
        app::OverlayLayer card;
    };
    const Case cases[] = {
        {notifications::showUpdateError, {{"error", "Managed by the package manager."}}, app::OverlayLayer::updateError},
        {notifications::showUpToDate, nlohmann::json::object(), app::OverlayLayer::upToDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center.post(c.name, c.userInfo);
        const auto cards = window.shownCards();
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0], c.card);
        EXPECT_TRUE(visibleDialogs(window).empty());
        window.model().handleEscape();
        EXPECT_TRUE(window.shownCards().empty());
    }
}

// "Settings…" and "Connect Agent…" open the settings pane in the window; its controls
// write the layout setting (which the position cache follows) and start or stop the
// agents' server through the application delegate.
TEST_F(RootViewTest, SettingsCommandsOpenTheSettingsPaneWhoseControlsWriteTheSettings) {
    SettingsManager::resetSharedForTesting();
    {
        app::BrowserWindowModel windowModel(*viewModel, SettingsManager::shared());
        app::RootView window(windowModel, "", Glib::RefPtr<Gio::MenuModel>());
        window.present();
        auto& center = platform::NotificationCenter::defaultCenter();
        EXPECT_EQ(window.pageColumn().settingsPane(), nullptr);

        center.post(notifications::showSettings);
        ASSERT_NE(window.pageColumn().settingsPane(), nullptr);
        auto* pane = window.pageColumn().settingsPane();
        ASSERT_TRUE(runUntil([&] { return pane->get_mapped(); }));

        auto& settings = SettingsManager::shared();
        pane->layoutTiles().tile(MindmapLayoutType::radial).activate();
        ASSERT_TRUE(runUntil([&] { return settings.mindmapLayoutType.get() == MindmapLayoutType::radial; }));
        EXPECT_EQ(defaults.stringValue("settings.mindmap.layoutType"), "radial");
        settings.mindmapLayoutType = MindmapLayoutType::constellations;
        EXPECT_TRUE(pane->layoutTiles().isSelected(MindmapLayoutType::constellations));
        EXPECT_FALSE(pane->layoutTiles().isSelected(MindmapLayoutType::radial));

        window.model().closeSettings();
        EXPECT_EQ(window.pageColumn().settingsPane(), nullptr);
        center.post(notifications::ombrelOpenSettings, nlohmann::json::object(), std::any(std::string("agents")));
        ASSERT_NE(window.pageColumn().settingsPane(), nullptr);
        pane = window.pageColumn().settingsPane();
        EXPECT_FALSE(pane->agentsSwitch().get_active());
        EXPECT_EQ(pane->agentsStatus(), "Off.");
        pane->agentsSwitch().set_active(true);
        EXPECT_TRUE(settings.mcpServerEnabled.get());
        pane->agentsSwitch().set_active(false);
        EXPECT_FALSE(settings.mcpServerEnabled.get());

        // The share service's address: typed in, it is where link shares go; cleared, none.
        EXPECT_FALSE(viewModel->sharing().sharingViewModel().shareServiceAddress());
        pane->shareServiceEntry().set_text("https://share.example.com/api");
        EXPECT_EQ(viewModel->sharing().sharingViewModel().shareServiceAddress(), Url::parse("https://share.example.com/api"));
        pane->shareServiceEntry().set_text("");
        EXPECT_FALSE(defaults.contains(SharingViewModel::kServiceAddressKey));
    }
    SettingsManager::resetSharedForTesting();
}
