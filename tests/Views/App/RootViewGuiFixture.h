#pragma once

#include "Views/App/RootView.h"

#include "App/AppNotifications.h"
#include "Database/DatabaseManager.h"
#include "Database/PageRepository.h"
#include "Models/MapMenuState.h"
#include "Models/SettingsManager.h"
#include "Services/AutofillService.h"
#include "Platform/SecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/NotificationCenter.h"
#include "Services/CMPositionCacheService.h"
#include "Platform/JavaScriptResult.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/LocalHttpServer.h"
#include "Support/GraphCalls.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "Views/App/MapOnlyControlStrip.h"
#include "Views/App/StackListPane.h"
#include "Views/App/TimelineStrip.h"
#include "Views/Chrome/StackBottomBar.h"
#include "Views/PreloadedPinsDock.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/WindowAdoptionReporter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace ombrel::test {

/// The application's window as the application builds it: a view model started over a
/// temporary data folder, the real WebKitGTK engine in the shared factory and the
/// parking lot's host in the window the view model reports.
class RootViewGuiTest : public GtkDisplayTest {
protected:
    void SetUp() override {
        // The tests of other features start past the AI setup wizard.
        app::RootView::asksAISetupAtFirstShow() = false;
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        // Shared settings an earlier test made over its own defaults never serve this one.
        SettingsManager::resetSharedForTesting();
        db::DatabaseManager::setSharedForTesting(&database);
        // The canvas's position cache works over this test's database, not a former test's.
        CMPositionCacheService::setSharedForTesting(&positionCache);
        if (usesTestNetwork) platform::NetworkMonitor::setSharedForTesting(&network);
        WebViewFactory::shared().setPlatform(std::make_shared<platform::gtk::GtkWebViewPlatform>());
        // As the application does: the reported window gets the parking lot's host.
        WindowAdoptionReporter::adoptContentWindow() = [this](GtkWindow* reported) {
            adopted = reported;
            installParkingLot(reported);
        };
    }

    void TearDown() override {
        window.reset();
        windowModel.reset();
        drainMainLoop();
        WindowAdoptionReporter::adoptContentWindow() = nullptr;
        viewModel.reset();
        // The next test's window starts with no page of this one on show.
        WebViewRegistry::shared().clearActiveWebView();
        WebViewFactory::shared().sharedConfiguration.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        if (usesTestNetwork) platform::NetworkMonitor::setSharedForTesting(nullptr);
        CMPositionCacheService::setSharedForTesting(nullptr);
        // The settings made over this test's defaults go with them.
        SettingsManager::resetSharedForTesting();
        // The saved logins, cards and addresses went with this test's folders.
        AutofillService::shared().forgetStoresForTesting();
        platform::SecretStore::setSharedForTesting(nullptr);
        db::DatabaseManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
        app::RootView::asksAISetupAtFirstShow() = true;
    }

    /// Starts the view model as the application does at launch.
    void launch() {
        viewModel = std::make_unique<BrowserViewModel>(BrowserViewModel::StartupEnvironment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); }});
    }

    /// Builds the window over the view model and puts it on screen.
    void presentWindow() {
        window.emplace(freshWindowModel(window), "", Glib::RefPtr<Gio::MenuModel>());
        window->present();
    }

    /// Gives the window the keyboard, as when the user clicks into it.
    void focusWindow() {
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
        ASSERT_EQ(std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0), 0u) << "the test drives the X server";
        xid = std::to_string(gdk_x11_surface_get_xid(surface));
        xdotool("windowfocus --sync " + xid);
        // The X server keeps the pointer where the test before left it; off the window,
        // nothing in this test starts out hovered.
        xdotool("mousemove 1279 1023");
        ASSERT_TRUE(waitForFrames());
    }

    /// Launches and shows the window as a first start does, with the offer to become
    /// the default browser made.
    void presentFirstStart() {
        launch();
        window.emplace(freshWindowModel(window), "", Glib::RefPtr<Gio::MenuModel>());
        window->offerDefaultBrowser([] { return true; });
        window->present();
    }
    /// Whether the window shows a card of `layer`.
    bool showsCard(app::OverlayLayer layer) const {
        const auto cards = window->shownCards();
        return std::find(cards.begin(), cards.end(), layer) != cards.end();
    }

    /// Launches, shows the window on the start page with the first launch's search
    /// prompt put away, and gives it the keyboard.
    void openWindow() {
        launch();
        presentWindow();
        // An empty map opens the search modal at the first launch; the user closes it.
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        focusWindow();
    }

    /// Launches and shows the window; closes the first launch's search modal once it
    /// is on screen, as the user would, waits for the start page and gives the window
    /// the keyboard.
    void openWindowPastSearchModal() {
        launch();
        presentWindow();
        ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr; }));
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        ASSERT_NO_FATAL_FAILURE(focusWindow());
    }

    /// A local site serving `bodies` (path to page), and nothing (404) anywhere else.
    static LocalHttpServer::Handler sitePages(std::map<std::string, std::string> bodies) {
        return [bodies = std::move(bodies)](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            const auto found = bodies.find(request.target);
            if (found != bodies.end())
                response.body = found->second;
            else
                response.status = 404;
            return response;
        };
    }
    /// A local site where every path is a page titled "page <path>".
    static LocalHttpServer::Response pageNamedByPath(const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>page " + request.target + "</title><p>text</p>";
        return response;
    }

    /// Opens a page of the local site as the address bar would and waits for its site
    /// node. Another `host` name for the same server makes it another site.
    void open(const LocalHttpServer& server, const std::string& path, const std::string& host = "127.0.0.1") {
        auto url = server.url(path);
        url.replace(url.find("127.0.0.1"), 9, host);
        platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url}});
        ASSERT_TRUE(runUntil([&] {
            const auto node = viewModel->currentSiteNode.get();
            return node && node->lastViewedPage() && node->lastViewedPage()->url.absoluteString() == url;
        })) << url;
    }

    /// The page scripts and their handlers, as the program installs them (and then takes
    /// them away again, for the tests after this one).
    struct ProgramsWebViewDelegate {
        explicit ProgramsWebViewDelegate(BrowserViewModel& viewModel) {
            delegate->install(WebViewFactory::shared());
            viewModel.followUps().connect(*delegate);
        }
        bool hadConfiguration = WebViewFactory::shared().sharedConfiguration.has_value();
        std::shared_ptr<BrowserWebViewDelegate> delegate =
            std::make_shared<BrowserWebViewDelegate>(BrowserWebViewDelegate::Environment{});
        ~ProgramsWebViewDelegate() {
            delegate.reset();
            if (!hadConfiguration) WebViewFactory::shared().sharedConfiguration.reset();
        }
    };

    /// The widget the page is drawn in.
    static Gtk::Widget* pageWidget(Gtk::Widget& root) {
        static const GType engineType = g_type_from_name("WebKitWebView");
        if (engineType && g_type_is_a(G_OBJECT_TYPE(root.gobj()), engineType) && root.get_mapped()) return &root;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = pageWidget(*child)) return found;
        return nullptr;
    }

    /// Clicks with the real pointer into the middle of the page's element `selector`.
    void clickInPage(const std::string& selector) {
        std::optional<platform::JavaScriptResult> rect;
        window->webView().evaluateJavaScript(
            "(function() { var r = document.querySelector('" + selector +
                "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()",
            [&rect](platform::JavaScriptResult r) { rect = std::move(r); });
        ASSERT_TRUE(runUntil([&] { return rect.has_value(); }));
        ASSERT_TRUE(rect->value.is_array() && rect->value.size() == 2u) << selector;
        auto* page = pageWidget(*window);
        ASSERT_NE(page, nullptr);
        pointAt(*page, "click 1", rect->value[0].get<double>(), rect->value[1].get<double>());
        ASSERT_TRUE(waitForFrames());
    }

    /// With OMBREL_SNAPSHOT_DIR set, saves the screen to <dir>/<name>.png (to look at).
    void screenshot(const std::string& name) {
        const char* snapshots = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!snapshots) return;
        waitForFrames();
        const auto command = "import -window root " + std::string(snapshots) + "/" + name + ".png";
        g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
    }

    static bool drawn(Gtk::Widget& widget) { return widget.is_drawable() && widget.get_width() > 0; }
    /// The rectangle of `widget` in the window.
    Gdk::Rectangle boundsInWindow(Gtk::Widget& widget) {
        double x = 0, y = 0;
        EXPECT_TRUE(widget.translate_coordinates(*window, 0, 0, x, y));
        return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), widget.get_width(), widget.get_height());
    }

    /// Clicks the middle of `widget` with the mouse through the X server, at the place
    /// the widget tree gives it once it is drawn (needs `focusWindow` first).
    void clickOn(Gtk::Widget& widget) { clickWidget(widget); }

    /// The page's row as the database holds it once the map's writes so far are done.
    std::optional<Page> storedPage(const Uuid& pageId) {
        finishMapWrites(*viewModel->mindmap());
        return db::PageRepository(database).findById(pageId);
    }

    /// The one-time pin and trough hints count as seen: their bubbles would cover the
    /// controls a test clicks.
    static void skipPinHints() {
        SettingsManager::shared().hasSeenPinTutorial = true;
        SettingsManager::shared().hasSeenTroughTutorial = true;
    }

    /// Whether the keyboard focus is in `widget` (an entry's focus is on its text part).
    bool focused(Gtk::Widget& widget) {
        auto* focus = window->get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    /// Whether the page viewer shows `url`, titled `title`, loaded.
    bool showing(const std::string& url, const std::string& title) {
        auto& view = window->webView();
        return view.url() && view.url()->absoluteString() == url && view.title() == title && !view.isLoading();
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    db::DatabaseManager database;
    CMPositionCacheService positionCache{database};
    /// The network state the window sees, when `usesTestNetwork` (set before SetUp).
    platform::NetworkMonitor network;
    bool usesTestNetwork = false;
    std::unique_ptr<BrowserViewModel> viewModel;
    /// The window's model over the view model, made afresh for the window `shown` will
    /// hold (the window it held goes first, while its own model is still there).
    app::BrowserWindowModel& freshWindowModel(std::optional<app::RootView>& shown) {
        shown.reset();
        windowModel.emplace(*viewModel, SettingsManager::shared());
        // The import's launch offer finds no other browser unless a test gives it some.
        windowModel->countBrowsersForImportOffer = [](std::function<void(std::size_t)> done) { done(0); };
        return *windowModel;
    }
    /// Declared before the window, so it outlives it.
    std::optional<app::BrowserWindowModel> windowModel;
    std::optional<app::RootView> window;
    /// The window the view model last reported for adoption.
    GtkWindow* adopted = nullptr;
    /// The window's X id once it has the keyboard.
    std::string xid;
};

}  // namespace ombrel::test
