/*
 * Drives a whole browser window with the real web engine, from the start page to an address served
 * on loopback. The fixture points the process-wide services at its own temporary folder,
 * scheduler, settings and database, builds the view model over them, and undoes it all afterwards.
 * The test then follows one web view: registered as the active entry, shown in the page viewer,
 * tied to the default map's data store, sent to an address by a notification, and gone from the
 * registry once the window is destroyed. Pages load on the GLib main loop, so each wait has to
 * turn that loop.
 */
#include "App/Gtk/PlaceholderWindow.h"

#include "App/AppNotifications.h"
#include "Platform/Config.h"
#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Gtk/GtkWebViewPlatform.h"
#include "Platform/Gtk/WebViewHostWidget.h"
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
class PlaceholderWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtk_init_check() returns false without a display, where gtk_init() would end the
        // process.
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        // No Gtk::Application is made here to set up gtkmm, so its wrappers are readied by hand.
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // The shared services are replaced before the view model is built, because its start-up
        // runs over them.
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        db::DatabaseManager::setSharedForTesting(&database);
        WebViewFactory::shared().setPlatform(std::make_shared<platform::gtk::GtkWebViewPlatform>());
        // As the application does: the reported window gets the parking lot's host.
        WindowAdoptionReporter::adoptContentWindow() = [this](GtkWindow* window) {
            adopted = window;
            installParkingLot(window);
        };
        // The runner calls its job on the spot, so that part of the start-up is not left to
        // another thread.
        viewModel = std::make_unique<BrowserViewModel>(BrowserViewModel::StartupEnvironment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); }});
    }

    void TearDown() override {
        // The condition is never true, so this simply turns the loop for 0.2 seconds and lets
        // pending events finish while everything still stands.
        runUntil([] { return false; }, 0.2);
        // The hook captures this fixture and is kept in a process-wide place, so it must not
        // outlive the test.
        WindowAdoptionReporter::adoptContentWindow() = nullptr;
        // The view model goes first, while the database, settings and scheduler it was built over
        // are still installed. Those are then unset before the members they point to are
        // destroyed.
        viewModel.reset();
        WebViewFactory::shared().sharedConfiguration.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        // The menu state is shared by the process; emptying it keeps this test's maps out of the
        // next one.
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        db::DatabaseManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }

    template <typename Pred>
    bool runUntil(Pred done, double seconds = 20.0) {
        // The deadline uses the monotonic clock, so a change of the wall clock cannot shorten or
        // stretch the wait.
        const double deadline = scheduler.monotonicNow() + seconds;
        while (!done() && scheduler.monotonicNow() < deadline) scheduler.iterate(false), g_usleep(1000);
        // Asked once more after the loop, so a condition met on the very last turn still counts.
        return done();
    }

    // Declared first, and so destroyed last: the settings file lies inside this folder.
    test::TempDir dir;
    platform::GlibScheduler scheduler;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    db::DatabaseManager database;
    std::unique_ptr<BrowserViewModel> viewModel;
    GtkWindow* adopted = nullptr;
};

}  // namespace

TEST_F(PlaceholderWindowTest, ThePageViewerShowsTheStartPageThenOpensAddressesInTheMapsSession) {
    std::mutex mutex;
    std::vector<std::string> agents;
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        // Any other request gets a 404 and is not recorded, so the count of agents below covers
        // requests for the page alone.
        if (request.target != "/hello") {
            response.status = 404;
            return response;
        }
        std::lock_guard lock(mutex);
        // A missing header is recorded as an empty string, so it fails the comparison below
        // instead of throwing here.
        agents.push_back(request.headers.count("user-agent") ? request.headers.at("user-agent") : "");
        response.body = "<!doctype html><title>Hello from loopback</title><p>hi</p>";
        return response;
    });

    // Held in an optional so that the test can destroy the window before its end and look at what
    // is left.
    std::optional<app::PlaceholderWindow> window;
    window.emplace("", Glib::RefPtr<Gio::MenuModel>());
    window->present();
    auto& view = window->webView();

    // The pool made the view, registered it as the active entry and the page viewer shows it.
    auto& registry = WebViewRegistry::shared();
    const auto entry = registry.getWebViewId(view);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(registry.activeEntryId.get(), entry);
    EXPECT_EQ(window->pageViewer().controller().webView().get(), &view);
    EXPECT_TRUE(runUntil([&] { return view.title() == "Ombrel"; })) << view.title();
    // The window was adopted once its content was in place, and the page stayed in the viewer.
    EXPECT_EQ(adopted, GTK_WINDOW(window->gobj()));
    EXPECT_EQ(view.host(), static_cast<platform::WebViewHost*>(&window->pageViewer()));

    const auto map = db::MapRepository(database).findById(Map::kDefaultMapId);
    // The store's id is read from the database, so the view must use the very store saved for the
    // default map.
    ASSERT_TRUE(map && map->dataStoreId);
    ASSERT_TRUE(view.dataStore());
    EXPECT_EQ(view.dataStore()->identifier(), map->dataStoreId);

    // The address goes out as a notification and not as a call on the view, which shows that an
    // open window answers it.
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/hello")}});
    // The title can arrive while the page is still loading, so both conditions are awaited.
    ASSERT_TRUE(runUntil([&] { return view.title() == "Hello from loopback" && !view.isLoading(); })) << view.title();
    ASSERT_TRUE(view.url().has_value());
    EXPECT_EQ(view.url()->absoluteString(), server.url("/hello"));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_EQ(agents.front(), Config::safariUserAgent());
    }
    EXPECT_EQ(view.customUserAgent(), Config::safariUserAgent());

    window.reset();
    // Looked up by the id copied earlier, because the reference to the view may no longer be valid
    // once the window is gone.
    EXPECT_FALSE(registry.getWebView(*entry));
}
