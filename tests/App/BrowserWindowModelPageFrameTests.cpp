#include "App/BrowserWindowModelPagesFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

// The viewer's width is remembered only while the viewer shows and only when it is a
// real width (over 2 points); whatever is measured while it is hidden changes nothing.
TEST_F(BrowserWindowModelPagesTest, TheViewerWidthIsRememberedOnlyWhileTheViewerShows) {
    const SiteNode node = addNode({page("https://width.example/", 1)});
    open(node);
    struct Step {
        const char* name;
        bool hidden;
        double measured;
        double held;
    };
    const std::vector<Step> steps = {
        {"first shown", false, 700, 700},
        {"the divider moved", false, 640.5, 640.5},
        {"collapsed to 2 points", false, 2.0, 640.5},
        {"collapsed to nothing", false, 0, 640.5},
        {"just over 2 points", false, 2.5, 2.5},
        {"shown again", false, 650, 650},
        {"hidden, then the window grew", true, 900, 650},
        {"hidden, collapsed", true, 0, 650},
        {"shown once more", false, 820, 820},
    };
    int notified = 0;
    auto counting = root->changed().connect([&] { ++notified; });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (root->state().isWebViewHidden != step.hidden) {
            root->setWebViewHidden(step.hidden);
            notified = 0;
        }
        root->recordViewerWidth(step.measured);
        EXPECT_EQ(root->state().panelHeldWidth, step.held);
        EXPECT_EQ(notified, 0) << "a measurement redraws nothing";
    }
    counting.disconnect();
}

TEST_F(BrowserWindowModelPagesTest, TheTitleBarHeightIsStoredForTheExitGrip) {
    EXPECT_TRUE(root->recordTitleBarHeight(34));
    EXPECT_EQ(root->state().titleBarMeasuredHeight, 34);
    EXPECT_FALSE(root->recordTitleBarHeight(34)) << "the same height again is no change";
    EXPECT_TRUE(root->recordTitleBarHeight(0));
    EXPECT_EQ(root->state().titleBarMeasuredHeight, 0);
}

// A drag of the exit grip puts the viewer back beside the map for good: hiding and
// showing it afterwards does not bring the full width back.
TEST_F(BrowserWindowModelPagesTest, DraggingTheExitGripLeavesTheFullWidthForGood) {
    const SiteNode node = addNode({page("https://grip.example/", 1)});
    open(node);
    root->setPageViewerFullscreen(true);
    root->togglePageViewer();
    scheduler.advance(0.31);
    root->togglePageViewer();
    ASSERT_TRUE(root->state().isPageViewerFullscreen) << "hiding and showing keeps the full width";
    ASSERT_TRUE(root->state().previousPageViewerWasFullscreen);

    root->exitFullscreenFromGrip();
    EXPECT_FALSE(root->state().isPageViewerFullscreen);
    EXPECT_FALSE(root->state().previousPageViewerWasFullscreen);
    root->exitFullscreenFromGrip();  // every movement of the drag repeats it
    EXPECT_FALSE(root->state().isPageViewerFullscreen);

    scheduler.advance(0.31);
    root->togglePageViewer();
    scheduler.advance(0.31);
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden);
    EXPECT_FALSE(root->state().isPageViewerFullscreen) << "the viewer comes back beside the map";
}

}  // namespace
}  // namespace ombrel::test
