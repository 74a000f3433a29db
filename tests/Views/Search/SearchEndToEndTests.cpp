// The search modal and the in-map search in the application's window, driven as a
// person drives them: real key presses through the X server (xdotool under Xvfb),
// a real WebKitGTK page viewer, a local test site and a local stand-in search engine.

#include "App/Gtk/RootView.h"

#include "App/AppNotifications.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Gtk/GtkWebViewPlatform.h"
#include "Platform/Gtk/WebViewHostWidget.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/NotificationCenter.h"
#include "Services/Search/SearchURLRules.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/Search/MindmapSearchView.h"
#include "Views/Search/SearchModalView.h"
#include "Views/WindowAdoptionReporter.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

// From GDK's X11 backend; its header pulls in Xlib, whose macros clash with the test framework.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

class SearchEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        db::DatabaseManager::setSharedForTesting(&database);
        platform::NetworkMonitor::setSharedForTesting(&network);
        WebViewFactory::shared().setPlatform(std::make_shared<platform::gtk::GtkWebViewPlatform>());
        WindowAdoptionReporter::adoptContentWindow() = [](GtkWindow* window) {
            installParkingLot(window);
        };
        savedResults = search::resultsURLFunction();
        // The stand-in engine answers searches on the test server.
        search::resultsURLFunction() = [this](SearchProvider, std::string_view query) {
            return server.url("/search?q=" + encodeSearchQuery(query));
        };
    }

    void TearDown() override {
        window.reset();
        runUntil([] { return false; }, 0.2);
        WindowAdoptionReporter::adoptContentWindow() = nullptr;
        viewModel.reset();
        search::resultsURLFunction() = savedResults;
        WebViewFactory::shared().sharedConfiguration.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        platform::NetworkMonitor::setSharedForTesting(nullptr);
        db::DatabaseManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }

    /// A page visited in an earlier session, filed under a topic of the default map.
    void seedEarlierVisit(const std::string& title, const std::string& url) {
        database.open();
        db::DatabaseMigrations::run(database);
        const auto branch = Uuid::random();
        const auto node = Uuid::random();
        const auto earlier = Date::now().addingSeconds(-3 * 86400);
        auto topic = database.prepare(
            "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id) VALUES (?, 'Birds', '#336699', 0, ?, 1)");
        topic.bind(branch).bind(earlier);
        topic.stepWrite();
        auto site = database.prepare("INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES (?, ?, ?, ?)");
        site.bind(node).bind(branch).bind(url).bind(earlier);
        site.stepWrite();
        auto page = database.prepare(
            "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES (?, ?, ?, ?, ?, ?)");
        page.bind(Uuid::random()).bind(node).bind(url).bind(title).bind(earlier).bind(earlier);
        page.stepWrite();
    }

    void openWindow() {
        viewModel = std::make_unique<BrowserViewModel>(BrowserViewModel::StartupEnvironment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); }});
        window.emplace(*viewModel, "", Glib::RefPtr<Gio::MenuModel>());
        window->present();
        // An empty map opens the search modal at the first launch; the user closes it.
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        // The keyboard goes to the window, as when the user clicks into it.
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
        ASSERT_EQ(std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0), 0u) << "the test drives the X server";
        xid = std::to_string(gdk_x11_surface_get_xid(surface));
        xdotool("windowfocus --sync " + xid);
        runUntil([] { return false; }, 0.3);
    }

    /// Runs xdotool against the X server (real key presses through XTEST).
    void xdotool(const std::string& arguments) {
        const auto command = "xdotool " + arguments;
        int status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
            << (error ? error->message : command);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    }

    void type(const std::string& text) {
        gchar* quoted = g_shell_quote(text.c_str());
        xdotool(std::string("type --delay 30 ") + quoted);
        g_free(quoted);
    }

    template <typename Pred>
    bool runUntil(Pred done, double seconds = 20.0) {
        const double deadline = scheduler.monotonicNow() + seconds;
        while (!done() && scheduler.monotonicNow() < deadline) scheduler.iterate(false), g_usleep(1000);
        return done();
    }

    /// Whether the keyboard focus is in `widget` (an entry's focus is on its text part).
    bool focused(Gtk::Widget& widget) {
        auto* focus = window->get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    bool modalIsOpen() { return window->searchOverlay().searchModal() != nullptr; }
    bool showing(const std::string& url, const std::string& title) {
        auto& view = window->webView();
        return view.url() && view.url()->absoluteString() == url && view.title() == title && !view.isLoading();
    }

    std::mutex mutex;
    std::vector<std::string> queries;
    LocalHttpServer server{[this](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/site") {
            response.body = "<!doctype html><title>Kite Field Notes</title><p>notes</p>";
        } else if (request.target.rfind("/search?q=", 0) == 0) {
            std::lock_guard lock(mutex);
            queries.push_back(Url::percentDecode(request.target.substr(10)));
            response.body = "<!doctype html><title>Stand-in results</title><p>results</p>";
        } else if (request.target == "/falcons") {
            response.body = "<!doctype html><title>Falcons</title><p>falcons</p>";
        } else {
            response.status = 404;
        }
        return response;
    }};
    test::TempDir dir;
    platform::GlibScheduler scheduler;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    db::DatabaseManager database;
    platform::NetworkMonitor network;
    search::ResultsURLFunction savedResults;
    std::unique_ptr<BrowserViewModel> viewModel;
    std::optional<app::RootView> window;
    std::string xid;
};

}  // namespace

TEST_F(SearchEndToEndTest, ControlLOpensTheModalForAnAddressThenForASearch) {
    openWindow();

    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); })) << "Ctrl+L opens the search modal";
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    const auto address = "127.0.0.1:" + std::to_string(server.port()) + "/site";
    type(address);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal()->state().searchText() == address; }))
        << window->searchOverlay().searchModal()->state().searchText();
    // The loadable form of the typed address is offered first.
    ASSERT_TRUE(runUntil([&] {
        const auto& rows = window->searchOverlay().searchModal()->state().searchSuggestions();
        return !rows.empty() && rows.front() == server.url("/site");
    }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/site"), "Kite Field Notes"); }))
        << window->webView().title();
    EXPECT_FALSE(modalIsOpen()) << "submitting closes the modal";

    // Words go to the default engine (the stand-in here) as a search; Ctrl+L works
    // with the keyboard in the page too.
    xdotool("mousemove --window " + xid + " 600 500 click 1");
    ASSERT_TRUE(runUntil([&] {
        auto* focus = window->get_focus();
        return focus && focus->is_ancestor(window->pageViewer());
    })) << "the click puts the keyboard in the page";
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    type("red kites");
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal()->state().searchText() == "red kites"; }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/search?q=red%20kites"), "Stand-in results"); }))
        << window->webView().title();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(queries, std::vector<std::string>{"red kites"});
    }

    // Escape and the backdrop close the modal without loading anything.
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    ASSERT_TRUE(runUntil([&] { return focused(window->searchOverlay().searchModal()->field()); }));
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return !modalIsOpen(); }));
    EXPECT_TRUE(showing(server.url("/search?q=red%20kites"), "Stand-in results"));
}

TEST_F(SearchEndToEndTest, OfflineTheFieldGivesWayThenTheArrowKeysPickASuggestion) {
    openWindow();
    network.reportPath(false);
    ASSERT_TRUE(runUntil([&] { return !network.isConnected.get(); }));

    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return modalIsOpen(); }));
    auto* modal = window->searchOverlay().searchModal();
    EXPECT_FALSE(modal->field().get_visible()) << "offline, \"Offline\" stands in for the field";
    EXPECT_EQ(modal->state().primaryButtonTitle(), "Offline");

    network.reportPath(true);
    ASSERT_TRUE(runUntil([&] { return modal->field().get_visible() && focused(modal->field()); }));
    EXPECT_EQ(modal->state().primaryButtonTitle(), "Explore");
    const auto address = "127.0.0.1:" + std::to_string(server.port()) + "/site";
    type(address);
    ASSERT_TRUE(runUntil([&] { return modal->state().searchSuggestions() == std::vector<std::string>{server.url("/site")}; }));
    xdotool("key Down");
    ASSERT_TRUE(runUntil([&] { return modal->state().selectedSuggestionIndex() == 0; }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/site"), "Kite Field Notes"); })) << window->webView().title();
    EXPECT_FALSE(modalIsOpen());
}

TEST_F(SearchEndToEndTest, TheInMapSearchFindsAnEarlierPageByAWordOfItsTitle) {
    seedEarlierVisit("Peregrine falcon migration notes", server.url("/falcons"));
    openWindow();

    // "Search Mindmap" in the File menu posts this.
    platform::NotificationCenter::defaultCenter().post(notifications::triggerSearch);
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().mindmapSearch() != nullptr; }));
    auto* panel = window->searchOverlay().mindmapSearch();
    ASSERT_TRUE(runUntil([&] { return focused(panel->field()); }));
    type("falcon");
    ASSERT_TRUE(runUntil([&] { return panel->state().searchResults().size() == 1 && panel->rows().get_first_child(); }))
        << panel->state().statusText().value_or("");
    const auto& hit = panel->state().searchResults().front();
    EXPECT_EQ(hit.pageTitle, "Peregrine falcon migration notes");
    EXPECT_EQ(hit.branchName, "Birds");
    EXPECT_FALSE(hit.isDeleted);

    // A word that no page has: "No results".
    xdotool("key ctrl+a");
    type("albatross");
    ASSERT_TRUE(runUntil([&] { return panel->state().statusText() == std::optional<std::string>("No results"); }));
    xdotool("key ctrl+a");
    type("migration");
    ASSERT_TRUE(runUntil([&] { return panel->state().searchResults().size() == 1; }));
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/falcons"), "Falcons"); })) << window->webView().title();
    EXPECT_EQ(window->searchOverlay().mindmapSearch(), nullptr) << "choosing a row closes the panel";
}
