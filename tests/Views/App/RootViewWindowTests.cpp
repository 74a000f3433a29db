// The root view as a person meets it: the real window with the map beside the page
// viewer and its title bar, driven by real key presses through the X server (xdotool
// under Xvfb), with a real WebKitGTK page viewer and a local test site.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "App/AppNotifications.h"
#include "Database/DatabaseManager.h"
#include "Models/MapMenuState.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "Platform/NotificationCenter.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "Views/Chrome/FindBarView.h"
#include "Views/Search/SearchModalView.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Views/WindowAdoptionReporter.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

class RootViewWindowTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        openWindowPastSearchModal();
    }

    LocalHttpServer server{
        sitePages({{"/kites", "<!doctype html><title>Kite Field Notes</title><h1>Red kites</h1>"}})};
};

}  // namespace

// The window opens with the map beside the page viewer and its title bar; browsing a
// page names it in the title bar; the title bar's close control hides the viewer and
// Ctrl+/ brings it back.
TEST_F(RootViewWindowTest, TheMapThePageViewerAndItsTitleBarShowSideBySide) {
    ASSERT_NE(window->canvas(), nullptr);
    ASSERT_TRUE(runUntil([&] { return drawn(*window->canvas()) && drawn(window->pageViewer()); }));
    EXPECT_TRUE(window->pageColumn().isShowingPageViewer());
    EXPECT_TRUE(drawn(window->pageColumn().closeButton()));
    int canvasX = 0, pageX = 0;
    {
        double x = 0, y = 0;
        window->canvas()->translate_coordinates(*window, 0, 0, x, y);
        canvasX = static_cast<int>(x);
        window->pageViewer().translate_coordinates(*window, 0, 0, x, y);
        pageX = static_cast<int>(x);
    }
    EXPECT_LT(canvasX, pageX) << "the map lies left of the page";

    viewModel->loader().loadURL(server.url("/kites"), true);
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().title() == "Kite Field Notes"; }))
        << window->pageColumn().title();

    ASSERT_NO_FATAL_FAILURE(clickOn(window->pageColumn().closeButton()));  // with the mouse
    ASSERT_TRUE(runUntil([&] { return !window->pageColumn().isShowingPageViewer(); }));
    EXPECT_TRUE(drawn(*window->canvas()));
    // A viewer toggle under way drops the next one.
    ASSERT_TRUE(runUntil([&] { return !window->model().state().isFrameToggling; }));
    xdotool("key ctrl+slash");
    EXPECT_TRUE(runUntil([&] { return window->pageColumn().isShowingPageViewer(); })) << "Ctrl+/ shows the page viewer again";
}

// Ctrl+L opens the search modal; Escape takes down the topmost layer first (the
// modal), then what lies under it (the find bar), one layer per press.
TEST_F(RootViewWindowTest, ControlLOpensTheSearchModalAndEscapeClosesTheTopmostLayerFirst) {
    xdotool("key ctrl+f");
    ASSERT_TRUE(runUntil([&] { return window->findBar() != nullptr; })) << "Ctrl+F opens the find bar";
    xdotool("key ctrl+l");
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr; }))
        << "Ctrl+L opens the search modal";
    EXPECT_TRUE(viewModel->showSearchModal.get());

    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }));
    EXPECT_NE(window->findBar(), nullptr) << "the find bar under the modal stays";
    // The modal hands the focus back.
    ASSERT_TRUE(runUntil([&] { return window->get_focus() != nullptr; }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(window->model().state().isShowingFindBar);
    EXPECT_TRUE(window->model().wantsEscape());
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return window->findBar() == nullptr; }));
}

// Cards of the overlay stack: an update found, then the historical prompt's answers.
TEST_F(RootViewWindowTest, PromptCardsFollowTheStateAndCloseOnEscape) {
    auto& content = window->model();
    content.pendingPrompts.topicSummaryError = "The server refused the summary.";
    content.clearTopicSummaryErrorAction();
    content.pendingPrompts.topicSummaryError = "The server refused the summary.";
    // A change elsewhere makes the window draw the state again.
    content.setHoveringClosePageView(true);
    ASSERT_TRUE(runUntil([&] { return window->shownCards() == std::vector{app::OverlayLayer::publishFailedBanner}; }));
    xdotool("key Escape");
    EXPECT_TRUE(runUntil([&] { return window->shownCards().empty(); }));
    EXPECT_FALSE(content.pendingPrompts.topicSummaryError);
}
