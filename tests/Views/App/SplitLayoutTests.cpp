#include "Views/App/RootView.h"

#include "Models/MindmapGraph.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "App/AppNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;

namespace {

class SplitLayoutTest : public test::RootViewGuiTest {
protected:
    /// Where the divider's handle is, in the window's own coordinates.
    std::pair<int, int> dividerPoint() {
        auto& panes = window->splitLayout();
        Gtk::Widget& top = *window;
        double x = 0, y = 0;
        panes.translate_coordinates(top, panes.get_position(), panes.get_height() / 2.0, x, y);
        return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
    }
};

TEST_F(SplitLayoutTest, DraggingTheDividerResizesThePanesAndTheRatioIsRemembered) {
    SettingsManager::shared().splitRatio = 0.4;
    openWindow();
    ASSERT_NE(window->canvas(), nullptr) << "the map pane shows beside the page";
    auto& panes = window->splitLayout();
    ASSERT_TRUE(runUntil([&] { return panes.get_width() > 0 && panes.get_position() > 0; }));
    const int width = panes.get_width();
    // The map pane takes the remembered share, less the divider.
    ASSERT_TRUE(runUntil([&] { return std::abs(panes.get_position() - (width * 0.4 - 20)) <= 1; }))
        << panes.get_position() << " of " << width;

    const auto [x, y] = dividerPoint();
    xdotool("mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y));
    xdotool("mousedown 1");
    for (int step = 1; step <= 10; ++step) {
        xdotool("mousemove --window " + xid + " " + std::to_string(x + step * 15) + " " + std::to_string(y));
        ASSERT_TRUE(waitForFrames(1));  // each move handled and drawn before the next
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(runUntil([&] { return !window->model().state().isDraggingDivider; }));

    const double expected = 0.4 + 150.0 / width;
    EXPECT_NEAR(window->model().state().splitRatio, expected, 2.0 / width);
    EXPECT_NEAR(SettingsManager::shared().splitRatio.get(), expected, 2.0 / width) << "the ratio survives a restart";
    EXPECT_TRUE(runUntil([&] { return std::abs(panes.get_position() - (width * expected - 20)) <= 2; }))
        << "the map pane follows the divider: " << panes.get_position();

    // A new window (as after a restart) lays the panes out from the stored ratio.
    const double stored = SettingsManager::shared().splitRatio.get();
    window.reset();
    presentWindow();
    auto& again = window->splitLayout();
    EXPECT_TRUE(runUntil([&] {
        return again.get_width() > 0 && std::abs(again.get_position() - (again.get_width() * stored - 20)) <= 2;
    })) << again.get_position();
}

TEST_F(SplitLayoutTest, DraggingTheMapNarrowerThanItsSnapWidthShowsThePageFullWidth) {
    SettingsManager::shared().splitRatio = 0.4;
    openWindow();
    ASSERT_NE(window->canvas(), nullptr);
    auto& panes = window->splitLayout();
    ASSERT_TRUE(runUntil([&] { return panes.get_width() > 0 && panes.get_position() > 200; }));
    const auto [x, y] = dividerPoint();
    xdotool("mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y));
    xdotool("mousedown 1");
    xdotool("mousemove --window " + xid + " " + std::to_string(x - 40) + " " + std::to_string(y));
    ASSERT_TRUE(waitForFrames(1));
    xdotool("mousemove --window " + xid + " 20 " + std::to_string(y));
    ASSERT_TRUE(runUntil([&] { return window->model().state().isPageViewerFullscreen; }));
    EXPECT_TRUE(runUntil([&] { return panes.get_position() == 0; })) << panes.get_position();
    xdotool("mouseup 1");
    EXPECT_TRUE(runUntil([&] { return !window->model().state().isDraggingDivider; }));
}

TEST_F(SplitLayoutTest, ARestartReopensTheLastPage) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    for (const auto& url : {server.url("/first")}) {
        platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url}});
        ASSERT_TRUE(runUntil([&] {
            const auto shown = viewModel->visibleWebView();
            return shown && shown->url() && shown->url()->absoluteString() == url && !shown->isLoading() &&
                   window->pageViewer().controller().webView() == shown;
        })) << url;
    }
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get() && viewModel->history().currentEntry(); }));

    // Quit (the map's pending save is written) and start again over the same data folder.
    viewModel->mindmap()->flushPendingSave();
    window.reset();
    drainMainLoop();
    viewModel.reset();
    launch();
    presentWindow();
    const auto url = server.url("/first");
    EXPECT_TRUE(runUntil([&] {
        const auto shown = window->pageViewer().controller().webView();
        return shown && shown->url() && shown->url()->absoluteString() == url && !shown->isLoading() &&
               shown->title() == "page /first";
    })) << "the last page comes back in the viewer";
    EXPECT_TRUE(window->pageColumn().isShowingPageViewer());
    ASSERT_TRUE(viewModel->currentSiteNode.get());
}

}  // namespace
