#include "Views/App/RootView.h"

#include "App/AppNotifications.h"
#include "App/FirstPaintGate.h"
#include "Models/SettingsManager.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Platform/NotificationCenter.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Views/MindmapCanvas.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

class RootViewStartupTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        launch();
    }

    /// A window as a launch with a link makes it: its start page waits for the first
    /// page, and its map pane for the gate.
    void openWindowWhoseStartPageWaits(std::optional<app::RootView>& root, app::FirstPaintGate& gate) {
        root.emplace(freshWindowModel(root), "", Glib::RefPtr<Gio::MenuModel>(), app::RootView::StartPageTiming::afterFirstPaint);
        root->holdMapPaneUntil(gate);
    }
};

// At launch the window's first frames hold the chrome and the page; the map pane
// stands empty until the first page has painted, then the map takes its place, and
// the rest of the held start-up work runs after it.
TEST_F(RootViewStartupTest, TheMapPaneFillsInOnceTheFirstPageHasPainted) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>First</title><p>first page</p>";
        return response;
    });
    test::LogCapture log;
    app::FirstPaintGate gate(scheduler, 60.0);
    bool laterWorkRan = false;
    std::optional<app::RootView> root;
    root.emplace(freshWindowModel(root), "", Glib::RefPtr<Gio::MenuModel>());
    root->holdMapPaneUntil(gate);
    gate.whenOpen([&] {
        // Queued after the map pane: the map is in place by now.
        laterWorkRan = root->splitLayout().get_start_child() == root->mapPane();
    });
    ASSERT_NE(root->canvas(), nullptr);
    EXPECT_NE(root->splitLayout().get_start_child(), root->mapPane());
    EXPECT_EQ(root->mapPane()->get_parent(), nullptr);

    // A link given at launch starts loading before the window is shown.
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/first")}});
    root->present();
    ASSERT_TRUE(runUntil([&] { return root->hasPaintedFirstPage(); }));
    // The map was held back until that frame.
    EXPECT_NE(root->splitLayout().get_start_child(), root->mapPane());
    EXPECT_TRUE(gate.isOpen());
    ASSERT_TRUE(runUntil([&] { return laterWorkRan; }));
    EXPECT_EQ(root->splitLayout().get_start_child(), root->mapPane());
    EXPECT_TRUE(root->canvas()->get_mapped());
    root.reset();
}

/// The page given at launch in the tests below.
LocalHttpServer::Response givenPage(const LocalHttpServer::Request&) {
    LocalHttpServer::Response response;
    response.body = "<!doctype html><title>Given</title><p>the page given at launch</p>";
    return response;
}

// Without a page on its way (no link, no last page), the map comes with the first frame.
TEST_F(RootViewStartupTest, WithNoPageOnItsWayTheMapComesWithTheFirstFrame) {
    app::FirstPaintGate gate(scheduler, 60.0);
    std::optional<app::RootView> root;
    root.emplace(freshWindowModel(root), "", Glib::RefPtr<Gio::MenuModel>());
    root->holdMapPaneUntil(gate);
    root->present();
    ASSERT_TRUE(runUntil([&] { return root->splitLayout().get_start_child() == root->mapPane(); }));
    EXPECT_TRUE(gate.isOpen());
    root.reset();
}

// A link given at launch is the first page on screen: the placeholder's start page
// (its own web process) waits until that page has painted, then loads behind it.
TEST_F(RootViewStartupTest, AStartPageMadeToWaitLoadsOnlyOnceTheFirstPageHasPainted) {
    LocalHttpServer server(givenPage);
    test::LogCapture log;
    app::FirstPaintGate gate(scheduler, 60.0);
    std::optional<app::RootView> root;
    openWindowWhoseStartPageWaits(root, gate);
    const auto placeholder = viewModel->fallbackWebView();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(&root->webView(), placeholder.get());

    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/given")}});
    root->present();
    bool startPageBeforeThePage = false;
    ASSERT_TRUE(runUntil([&] {
        if (root->hasPaintedFirstPage()) return true;
        if (placeholder->url() || placeholder->isLoading()) startPageBeforeThePage = true;
        return false;
    }));
    EXPECT_FALSE(startPageBeforeThePage);
    // The page's title reaches the view on its own message from the web process, which
    // may come a frame after the painted page.
    EXPECT_NE(&root->webView(), placeholder.get());
    ASSERT_TRUE(runUntil([&] { return root->webView().title() == "Given"; }));
    ASSERT_TRUE(runUntil([&] { return placeholder->title() == "Ombrel"; }));
    EXPECT_EQ(root->webView().title(), "Given");
    root.reset();
}

// At launch the window is adopted, and the link's web view put in the page viewer,
// before the window is first shown: every frame up to the first painted page holds
// that web view at the one size it keeps, beside the divider where the layout puts
// it, so the page is laid out and drawn once (not first at the size of a hidden
// host, then again beside a divider that moves a few frames later).
TEST_F(RootViewStartupTest, EveryFrameBeforeTheFirstPageHoldsTheLinksPageAtTheSizeItKeeps) {
    LocalHttpServer server(givenPage);
    test::LogCapture log;
    app::FirstPaintGate gate(scheduler, 60.0);
    std::optional<app::RootView> root;
    openWindowWhoseStartPageWaits(root, gate);
    root->reportForAdoption();
    EXPECT_EQ(adopted, GTK_WINDOW(root->gobj()));
    EXPECT_FALSE(root->get_mapped());

    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/given")}});
    root->showCurrentWebView();
    platform::WebView* const given = &root->webView();
    EXPECT_NE(given, viewModel->fallbackWebView().get());

    struct Frame {
        platform::WebView* shown;
        int viewerWidth, viewerHeight, divider;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> frames;
    gulong handler = 0;
    GdkFrameClock* clock = nullptr;
    const auto record = [&] {
        frames.push_back({&root->webView(), root->pageViewer().get_width(), root->pageViewer().get_height(),
                          root->splitLayout().get_position()});
    };
    auto mapped = root->signal_map().connect([&] {
        clock = gtk_widget_get_frame_clock(GTK_WIDGET(root->gobj()));
        handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](gpointer data) {
                                               (*static_cast<decltype(record)*>(data))();
                                           }),
                                           const_cast<void*>(static_cast<const void*>(&record)));
    });
    root->present();
    ASSERT_TRUE(runUntil([&] { return root->hasPaintedFirstPage(); }));
    g_signal_handler_disconnect(clock, handler);
    mapped.disconnect();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().shown, given);
    EXPECT_GT(frames.front().viewerWidth, 0);
    EXPECT_GT(frames.front().divider, 0);
    for (const auto& frame : frames) EXPECT_TRUE(frame == frames.front()) << frames.size() << " frames";
    // Nothing moved once the page was in either.
    ASSERT_TRUE(waitForFrames(5));
    record();
    EXPECT_TRUE(frames.back() == frames.front());
    root.reset();
}

// A start page made to wait for a page that does not come (the link was refused) comes
// with the window's first frame, as the map does.
TEST_F(RootViewStartupTest, AStartPageMadeToWaitComesWithTheFirstFrameWhenNoPageIsOnItsWay) {
    app::FirstPaintGate gate(scheduler, 60.0);
    std::optional<app::RootView> root;
    openWindowWhoseStartPageWaits(root, gate);
    EXPECT_FALSE(viewModel->fallbackWebView()->url());
    root->present();
    ASSERT_TRUE(runUntil([&] { return root->webView().title() == "Ombrel"; }));
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(root->splitLayout().get_start_child(), root->mapPane());
    root.reset();
}

// The AI set-up decided at the first showing of the window (here the banner of a chosen
// backend that cannot work; with one that can, the provider's model check, the start-up
// pins' preload and the sweep of gone maps' website data) waits until the page given at
// launch has painted: none of it runs beside that page's load.
TEST_F(RootViewStartupTest, TheAISetupIsDecidedOnceTheFirstPageHasPainted) {
    LocalHttpServer server(givenPage);
    SettingsManager::shared().aiBackend = AIBackendChoice::claude;
    SettingsManager::shared().anthropicAPIKeyOverride = "";
    SettingsManager::shared().hasCompletedAISetup = true;
    app::RootView::asksAISetupAtFirstShow() = true;
    test::LogCapture log;
    app::FirstPaintGate gate(scheduler, 60.0);
    std::optional<app::RootView> root;
    openWindowWhoseStartPageWaits(root, gate);
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", server.url("/given")}});
    root->present();
    bool decidedBeforeThePage = false;
    ASSERT_TRUE(runUntil([&] {
        if (!gate.isOpen() && root->isShowingAISetupNotice()) decidedBeforeThePage = true;
        return gate.isOpen();
    }));
    EXPECT_TRUE(root->hasPaintedFirstPage());
    EXPECT_FALSE(decidedBeforeThePage) << "the set-up was decided while the first page was on its way";
    EXPECT_TRUE(runUntil([&] { return root->isShowingAISetupNotice(); })) << "and is decided once it has painted";
    root.reset();
}

}  // namespace
