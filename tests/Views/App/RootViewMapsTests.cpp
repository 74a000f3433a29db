#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "App/AppNotifications.h"
#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/JavaScriptResult.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/NotificationCenter.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/WindowAdoptionReporter.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

/// The window over a view model whose database holds two maps, on the real engine.
class RootViewMapsTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        launch();
        viewModel.reset();
        Map work;
        work.name = "Work";
        workId = db::MapRepository(database).insert(work);
        launch();
    }

    /// Opens an address as the application does and answers the title it settles on.
    /// A map's first page starts the engine's processes for the map's own session,
    /// which takes long on a busy machine: the wait allows for it.
    std::string openAndReadTitle(app::RootView& window, const std::string& url) {
        platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url}});
        platform::WebViewPtr shown;
        const auto settledOn = [&](const platform::WebViewPtr& view) {
            return view && view->url() && view->url()->absoluteString() == url && !view->isLoading() &&
                   !view->title().empty() && window.pageViewer().controller().webView() == view;
        };
        // The probe showing the page, or, when the page was filed between two looks, the
        // page viewer showing it with nothing left to settle.
        const bool loaded = runUntil(
            [&] {
                shown = viewModel->probeWebView.get();
                if (settledOn(shown)) return true;
                shown = window.pageViewer().controller().webView();
                return !viewModel->externalURLs().isProbing.get() && !viewModel->probeWebView.get() &&
                       settledOn(shown);
            },
            kSessionStartWait);
        EXPECT_TRUE(loaded) << url;
        const std::string title = shown ? shown->title() : std::string();
        // The page is filed in the map whose session loaded it once the intake settles; a
        // map chosen before then would be left again for it.
        EXPECT_TRUE(runUntil([&] { return !viewModel->externalURLs().isProbing.get(); }, kSessionStartWait)) << url;
        return title;
    }

    void chooseMap(std::int64_t mapId) {
        platform::NotificationCenter::defaultCenter().post(MapMenuState::kSwitchToMapNotification, {{"mapId", mapId}});
    }

    // A map's first page starts its session's network process: on a loaded machine that takes
    // as long as any wait may.
    static constexpr double kSessionStartWait = test::kDisplayWaitSeconds;
    std::int64_t workId = 0;
};

}  // namespace

TEST_F(RootViewMapsTest, ACookieSetInOneMapIsInvisibleInAnotherAndBackAfterSwitchingBack) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        const auto cookie = request.headers.count("cookie") ? request.headers.at("cookie") : std::string("none");
        if (request.target.rfind("/set", 0) == 0) response.headers["Set-Cookie"] = "visitor=map-one; Path=/";
        response.body = "<!doctype html><title>cookie=" + cookie + "</title><p>page</p>";
        return response;
    });

    app::BrowserWindowModel windowModel(*viewModel, SettingsManager::shared());
    app::RootView window(windowModel, "", Glib::RefPtr<Gio::MenuModel>());
    window.present();

    EXPECT_EQ(openAndReadTitle(window, server.url("/set")), "cookie=none");
    EXPECT_EQ(openAndReadTitle(window, server.url("/show-1")), "cookie=visitor=map-one");

    chooseMap(workId);
    EXPECT_EQ(viewModel->mindmap()->currentMapId.get(), workId);
    EXPECT_EQ(openAndReadTitle(window, server.url("/show-2")), "cookie=none");
    // The same address as in map 1 is loaded afresh in this map's session.
    EXPECT_EQ(openAndReadTitle(window, server.url("/show-1")), "cookie=none");

    chooseMap(Map::kDefaultMapId);
    EXPECT_EQ(openAndReadTitle(window, server.url("/show-3")), "cookie=visitor=map-one");
}

TEST_F(RootViewMapsTest, AnAddressAnotherMapHoldsOpensInTheMapOnScreenWithItsOwnCookies) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        const auto cookie = request.headers.count("cookie") ? request.headers.at("cookie") : std::string("none");
        if (request.target.rfind("/set", 0) == 0) response.headers["Set-Cookie"] = "visitor=map-one; Path=/";
        response.body = "<!doctype html><title>cookie=" + cookie + "</title><p>page</p>";
        return response;
    });
    // What the page on show reads of its cookies, once the engine has answered.
    auto cookieOnShow = [&](app::RootView& window) {
        std::optional<std::string> cookie;
        const auto shown = window.pageViewer().controller().webView();
        if (!shown) return std::optional<std::string>();
        shown->evaluateJavaScript("document.cookie", [&cookie](platform::JavaScriptResult result) {
            cookie = result.ok() && result.value.is_string() ? result.value.get<std::string>() : std::string("?");
        });
        runUntil([&] { return cookie.has_value(); });
        return cookie;
    };

    app::BrowserWindowModel windowModel(*viewModel, SettingsManager::shared());
    app::RootView window(windowModel, "", Glib::RefPtr<Gio::MenuModel>());
    window.present();
    EXPECT_EQ(openAndReadTitle(window, server.url("/set")), "cookie=none");
    EXPECT_EQ(openAndReadTitle(window, server.url("/held")), "cookie=visitor=map-one");
    ASSERT_TRUE(runUntil([&] { return !viewModel->externalURLs().isProbing.get(); }));

    // Map 1 holds the address; the link comes in while Work is on screen.
    chooseMap(workId);
    EXPECT_EQ(openAndReadTitle(window, server.url("/held")), "cookie=none");
    ASSERT_TRUE(runUntil([&] { return !viewModel->externalURLs().isProbing.get(); }));
    EXPECT_EQ(viewModel->mindmap()->currentMapId.get(), workId) << "the link opens in the map on screen";
    EXPECT_EQ(cookieOnShow(window), std::optional<std::string>("")) << "the page on screen browses with Work's cookies";
    const auto inWork = window.pageViewer().controller().webView();

    // Map 1's page of that address still browses with map 1's cookies.
    chooseMap(Map::kDefaultMapId);
    ASSERT_TRUE(runUntil(
        [&] {
            const auto shown = window.pageViewer().controller().webView();
            return shown && shown != inWork && shown->url() && shown->url()->absoluteString() == server.url("/held") &&
                   !shown->isLoading();
        },
        kSessionStartWait));
    EXPECT_EQ(cookieOnShow(window), std::optional<std::string>("visitor=map-one"));
}
