// The startup dock in the application's window under Xvfb, every click made with the
// mouse through the X server at the place the widget tree gives the control: the page
// on screen joins the startup set from the dock's drop-zone tile, a new start over the
// same data preloads it and shows its tile live, the tile opens it, and the pin button
// then unpins it while the page stays in the map.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Views/PreloadedPinsDock.h"
#include "ViewModels/Startup/StartupTiles.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ombrel;
using ombrel::chrome::ControlId;

namespace {

class StartupDockWindowTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
    }

    /// Shows the stack list, headed by the dock, in place of the map.
    void showStackList() {
        ASSERT_TRUE(runUntil([&] { return window->mapPane() != nullptr; }));
        // The window may still be restoring the mode it was left in, and a click made
        // then does not always take: clicked until the list shows. Switching to the stack
        // view is not a toggle, so a click that lands late does no harm; each click is
        // given a few seconds before the next.
        ASSERT_TRUE(runUntil([&] {
            if (window->mapPane()->stackList().get_visible() && drawn(window->mapPane()->pinsDock())) return true;
            if (!window->mapPane()->stackList().get_visible()) {
                auto* stack = window->mapPane()->toolbar().button(app::MapPaneControl::stackView);
                if (stack && drawn(*stack)) clickOn(*stack);
            }
            return runUntil([&] { return window->mapPane()->stackList().get_visible() && drawn(window->mapPane()->pinsDock()); }, 3);
        }));
    }


    std::atomic<int> served{0};
    test::LocalHttpServer server{test::LocalHttpServer::countedPage(
        "/pinned", "<!doctype html><title>Pinned page</title><p>Kept at hand.</p>", served)};
};

}  // namespace

TEST_F(StartupDockWindowTest, APageAddedFromTheDockIsPreloadedAfterARestartAndUnpinningKeepsIt) {
    openWindowPastSearchModal();
    open(server, "/pinned");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/pinned"), "Pinned page"); }));
    const Uuid siteNodeId = viewModel->currentSiteNode.get()->id;
    const Uuid pageId = viewModel->currentSiteNode.get()->lastViewedPage()->id;

    // The dock's drop-zone tile adds the page on screen, pinned and flagged for startup.
    ASSERT_NO_FATAL_FAILURE(showStackList());
    auto* dock = &window->mapPane()->pinsDock();
    EXPECT_EQ(dock->tileCount(), 0u);
    ASSERT_NO_FATAL_FAILURE(clickOn(dock->dropZoneButton()));
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 1; }));
    const auto flagged = storedPage(pageId);
    ASSERT_TRUE(flagged);
    EXPECT_TRUE(flagged->pinnedAt && flagged->loadOnStartupAt) << "written at once";

    // A new start over the same data: the program's web views went with the old run.
    window.reset();
    drainMainLoop();
    viewModel.reset();
    WebViewRegistry::shared().removeWebViewsForSiteNode(siteNodeId);
    WebViewRegistry::shared().clearActiveWebView();
    const int before = served.load();
    test::LogCapture log;
    launch();
    presentWindow();
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    // The window's first appearance starts the preload once past the AI set-up (which
    // this fixture leaves out; the program test runs that path).
    viewModel->startupTiles().preloadStartupPins();
    // The pin loads in the background before anyone opens it, and its tile shows it live.
    ASSERT_TRUE(runUntil([&] { return log.contains("🚀 StartupPreload: 1 pins (0 foreign-map)"); }));
    ASSERT_TRUE(runUntil([&] { return served.load() > before; })) << "the pin was preloaded";
    ASSERT_NO_FATAL_FAILURE(showStackList());
    dock = &window->mapPane()->pinsDock();
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 1 && dock->tileIsLive(0); }));
    screenshot("startup-dock-after-restart");

    // Its tile opens it at once: the pin's own web view goes on screen.
    const int loadsBeforeOpening = served.load();
    ASSERT_NO_FATAL_FAILURE(clickOn(dock->tileButton(0)));
    ASSERT_TRUE(runUntil([&] {
        const auto& node = viewModel->currentSiteNode.get();
        return node && node->id == siteNodeId && showing(server.url("/pinned"), "Pinned page");
    }));
    EXPECT_EQ(served.load(), loadsBeforeOpening) << "a live pin is not loaded again";

    // The pin button unpins it; the page and its site node stay in the map.
    auto* pin = window->controlBar().button(ControlId::pin);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(runUntil([&] { return pin->get_tooltip_text() == "Unpin page"; }));
    ASSERT_NO_FATAL_FAILURE(clickOn(*pin));
    ASSERT_TRUE(runUntil([&] {
        const auto row = storedPage(pageId);
        return row && !row->pinnedAt;
    }));
    const auto row = storedPage(pageId);
    EXPECT_FALSE(row->deletedAt || row->loadOnStartupAt);
    ASSERT_TRUE(viewModel->findSiteNodeById(siteNodeId)) << "the site node stays";
    EXPECT_TRUE(runUntil([&] { return dock->tileCount() == 0; })) << "the tile goes with the pin";
}

// With the timeline on the past, a click on a dock tile offers the page through the
// historical prompt, as a click on the map's cards does; the present page stays.
TEST_F(StartupDockWindowTest, ATileClickedInThePastOpensTheHistoricalPrompt) {
    openWindowPastSearchModal();
    open(server, "/pinned");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/pinned"), "Pinned page"); }));
    const Uuid siteNodeId = viewModel->currentSiteNode.get()->id;
    ASSERT_NO_FATAL_FAILURE(showStackList());
    auto* dock = &window->mapPane()->pinsDock();
    ASSERT_NO_FATAL_FAILURE(clickOn(dock->dropZoneButton()));
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 1; }));
    open(server, "/elsewhere", "localhost");
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get()->id != siteNodeId; }));
    const Uuid present = viewModel->currentSiteNode.get()->id;

    const Date past = Date::now();
    ASSERT_TRUE(runUntil([&] { return Date::now() > past; }));
    window->model().setViewingPresent(false, past);
    ASSERT_NO_FATAL_FAILURE(showStackList());
    ASSERT_TRUE(runUntil([&] { return dock->tileCount() == 1; }));
    ASSERT_NO_FATAL_FAILURE(clickOn(dock->tileButton(0)));
    ASSERT_TRUE(runUntil([&] { return window->model().state().historicalPromptPage.has_value(); }));
    EXPECT_EQ(window->model().state().historicalPromptPage->id, siteNodeId);
    EXPECT_FALSE(window->model().state().isViewingPresent);
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, present) << "nothing opened in the present";
    screenshot("startup-dock-tile-in-the-past");
    window->model().dismissHistoricalPromptAction();
}
