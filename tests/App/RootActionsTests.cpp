/*
 * Checks how the split between map and page viewer is computed, dragged, saved and restored. The
 * first test calls the pure width calculation on a table of states; the others drive RootActions
 * over a real BrowserWindowModel and read the result from the root's state and from the settings.
 * Time is a manual clock that the tests move on themselves, which matters because drag steps are
 * throttled and restoring the last page takes effect only after a delay.
 */
#include "App/RootActions.h"

#include "App/BrowserWindowModel.h"
#include "App/BrowserWindowModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using app::BrowserWindowModel;
using app::RootActions;
using app::RootState;
using app::SplitLayoutWidths;

// The map gets width times ratio less 20 points, and 110 less again when the trough shows: 1000 *
// 0.4 - 20 - 110 = 270. A lower bound then applies, which comes to 212 in a window 1000 wide and
// 200 in one 300 wide.
TEST(SplitLayoutWidths, FollowTheRatioWithAMinimumForTheMap) {
    struct Case {
        const char* name;
        double width, ratio;
        bool hidden, fullscreen, trough, dragging, list;
        // Width of the map pane, width of its canvas, whether the full controls show, and whether
        // the divider's grip shows. The two widths differ only while dragging in map mode or in
        // full screen.
        SplitLayoutWidths expected;
    };
    const Case cases[] = {
        {"viewer hidden: map takes everything", 1000, 0.4, true, false, false, false, false, {1000, 1000, true, false}},
        {"viewer full screen: map collapses", 1000, 0.4, false, true, false, false, false, {0, 0, false, false}},
        {"full screen while dragging keeps the grip", 1000, 0.4, false, true, false, true, false, {0, 1000, false, true}},
        {"narrow window: minimum beats the ratio", 300, 0.5, false, false, false, false, false, {200, 200, false, true}},
        {"narrow window in list mode: full controls", 300, 0.5, false, false, false, false, true, {200, 200, true, true}},
        {"trough shown takes 110 points", 1000, 0.4, false, false, true, false, false, {270, 270, true, true}},
        {"ratio 0 still leaves the minimum", 1000, 0.0, false, false, false, false, false, {212, 212, false, true}},
        {"dragging in map mode: canvas keeps the window width", 1000, 0.5, false, false, false, true, false, {480, 1000, true, true}},
        {"dragging in list mode: canvas follows the pane", 1000, 0.5, false, false, false, true, true, {480, 480, true, true}},
    };
    for (const auto& c : cases) {
        RootState s;
        s.splitRatio = c.ratio;
        s.isWebViewHidden = c.hidden;
        s.isPageViewerFullscreen = c.fullscreen;
        s.isPageTroughVisible = c.trough;
        s.isDraggingDivider = c.dragging;
        s.useListView = c.list;
        EXPECT_EQ(app::split_layout::widths(s, c.width), c.expected) << c.name;
    }
}

/// The pane actions over a real root view, view model and settings on the manual clock.
class RootActionsTest : public BrowserWindowModelTestBase {
protected:
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        // Set before the root is built, so that its state starts from this ratio and the drags
        // below can count from 0.5.
        settings->splitRatio = 0.5;
        makeRootWithActions();
        // Delays of up to a second begun while building are over before a test acts.
        scheduler.advance(1.0);
    }
    const RootState& s() const { return root->state(); }
};

TEST_F(RootActionsTest, DividerDragClampsTheRatioAndRemembersItOnlyWhenTheDragEnds) {
    struct Case {
        const char* name;
        // Measured from where the drag began, not from the previous step: -100 after -340 means
        // 0.5 - 0.1 = 0.4.
        double translation;
        double expectedRatio;
        bool fullscreen;
    };
    // Window 1000 wide, trough hidden, drag starting at 0.5.
    const Case cases[] = {
        {"to the right, within bounds", 100, 0.6, false},
        {"far to the right stops at 0.7", 900, 0.7, false},
        {"map between 150 and the minimum stays at the minimum", -300, 0.232, false},
        {"map under 150 shows the viewer full width, ratio kept", -340, 0.232, true},
        {"back past 150 leaves full screen and resizes again", -100, 0.4, false},
    };
    actions->dividerDragStarted();
    EXPECT_TRUE(s().isDraggingDivider);
    for (const auto& c : cases) {
        // Longer than a thirtieth of a second, so each step is applied at once and none is held
        // back.
        scheduler.advance(0.05);
        actions->dividerDragged(c.translation, 1000);
        EXPECT_NEAR(s().splitRatio, c.expectedRatio, 1e-9) << c.name;
        EXPECT_EQ(s().isPageViewerFullscreen, c.fullscreen) << c.name;
        EXPECT_EQ(s().previousPageViewerWasFullscreen, c.fullscreen) << c.name;
        EXPECT_DOUBLE_EQ(settings->splitRatio.get(), 0.5) << c.name << ": saved only at the end";
    }
    actions->dividerDragEnded();
    EXPECT_FALSE(s().isDraggingDivider);
    EXPECT_FALSE(s().pendingDividerRatio.has_value());
    // What is saved is the ratio of the last step, not the widest or narrowest reached on the way.
    EXPECT_NEAR(settings->splitRatio.get(), 0.4, 1e-9);
}

TEST_F(RootActionsTest, DragStepsWithinAThirtiethOfASecondWaitForTheDragEnd) {
    actions->dividerDragStarted();
    // The first step of a drag is applied at once, though no time has passed since the drag began.
    actions->dividerDragged(50, 1000);
    EXPECT_NEAR(s().splitRatio, 0.55, 1e-9);
    // 0.01 s is less than 1/30 s, about 0.033, so the next step is only noted as pending.
    scheduler.advance(0.01);
    actions->dividerDragged(100, 1000);
    EXPECT_NEAR(s().splitRatio, 0.55, 1e-9) << "throttled";
    ASSERT_TRUE(s().pendingDividerRatio.has_value());
    EXPECT_NEAR(*s().pendingDividerRatio, 0.6, 1e-9);
    // Ending the drag first applies the pending ratio and then saves it; otherwise the divider
    // would stop at 0.55, short of the pointer.
    actions->dividerDragEnded();
    EXPECT_NEAR(s().splitRatio, 0.6, 1e-9);
    EXPECT_NEAR(settings->splitRatio.get(), 0.6, 1e-9);
}

TEST_F(RootActionsTest, WithTheTroughInANarrowWindowTheRatioStopsAtSevenTenths) {
    root->setPageTroughVisible(true);
    actions->dividerDragStarted();
    actions->dividerDragged(0, 450);  // map 450*0.5-130 = 95 < 150: snaps
    EXPECT_TRUE(s().isPageViewerFullscreen);
    scheduler.advance(0.1);
    actions->dividerDragged(100, 450);  // ratio 0.722: map 195; minimum 342/450 = 0.76 > 0.7
    EXPECT_FALSE(s().isPageViewerFullscreen);
    // The upper limit wins over the map's minimum when both cannot be met, so the ratio is 0.7 and
    // not 0.76.
    EXPECT_NEAR(s().splitRatio, 0.7, 1e-9);
    actions->dividerDragEnded();
}

// The list comes in when the map gets narrower than 280 and leaves only at 380 or more. The gap
// keeps the view from flickering between the two when the pointer rests near one bound.
TEST_F(RootActionsTest, DraggingSwitchesBetweenListAndMapWithHysteresis) {
    actions->dividerDragStarted();
    scheduler.advance(0.1);
    actions->dividerDragged(-200, 1000);  // ratio 0.3: map 280, lower bound exclusive
    EXPECT_FALSE(s().useListView);
    scheduler.advance(0.1);
    actions->dividerDragged(-210, 1000);  // map 270
    EXPECT_TRUE(s().useListView);
    // The mode is saved as soon as it changes, while the ratio waits for the end of the drag.
    EXPECT_TRUE(settings->useListViewMode.get());
    scheduler.advance(0.1);
    actions->dividerDragged(-150, 1000);  // map 330: between the bounds, stays a list
    EXPECT_TRUE(s().useListView);
    scheduler.advance(0.1);
    actions->dividerDragged(-100, 1000);  // map 380: upper bound inclusive
    EXPECT_FALSE(s().useListView);
    actions->dividerDragEnded();
}

TEST_F(RootActionsTest, TheFirstAppearanceBringsBackTheLastPageWithTheViewerAsLeft) {
    struct Case {
        const char* name;
        bool history, nodeDeleted, storedHidden, storedTrough;
        bool expectCurrent, expectHidden, expectTrough;
    };
    const Case cases[] = {
        {"no history: the map alone, settings untouched", false, false, false, true, false, true, false},
        {"history to a deleted node: the map alone", true, true, false, true, false, true, false},
        {"last page comes back beside the map", true, false, false, true, true, false, true},
        {"viewer left hidden: the page is current, the viewer stays hidden", true, false, true, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fixture of its own, so the one in use is taken down and built again by
        // hand.
        TearDown();
        SetUp();
        settings->pageViewerHidden = c.storedHidden;
        settings->troughVisible = c.storedTrough;
        std::optional<SiteNode> node;
        if (c.history) {
            node = addSiteNode("Reading", {"https://example.org:8443/a", "https://example.org:8443/b"});
            // The second page goes into the history, so that merely opening the node at its first
            // page would not pass.
            viewModel->history().push(node->pages[1].url, node->id, node->pages[1].id, false);
            // The history entry stays behind and points to a node that is gone.
            if (c.nodeDeleted) graph().pruneSiteNode(node->id, false);
            scheduler.runUntilIdle();
        }
        // The stored trails are in (read on the map's store).
        graph().waitForSaveWorker();
        scheduler.runUntilIdle();
        // Starts with nothing selected, so a current node found later can only have been restored.
        viewModel->currentSiteNode = std::nullopt;
        // The root is built again because the stored viewer and trough settings were changed after
        // SetUp made the first one.
        root = std::make_unique<BrowserWindowModel>(*viewModel, *settings);
        root->setCoordinatorsForTesting(&organise, &mcp);
        actions = std::make_unique<RootActions>(*root, scheduler);
        actions->onRootViewAppear();
        scheduler.advance(0.5);
        EXPECT_EQ(viewModel->currentSiteNode.get().has_value(), c.expectCurrent);
        if (c.expectCurrent) {
            EXPECT_EQ(viewModel->currentSiteNode.get()->id, node->id);
            EXPECT_EQ(viewModel->currentSiteNode.get()->lastViewedPageId, node->pages[1].id) << "the page last viewed";
        }
        EXPECT_EQ(s().isWebViewHidden, c.expectHidden);
        EXPECT_EQ(s().isPageTroughVisible, c.expectTrough);
        // With nothing to bring back the viewer is hidden in the state alone; the stored false
        // survives for the next launch.
        EXPECT_EQ(settings->pageViewerHidden.get(), c.storedHidden) << "a system-hidden viewer is not remembered";
        EXPECT_EQ(settings->troughVisible.get(), c.storedTrough);
    }
}

TEST_F(RootActionsTest, ARebuiltWindowDoesNotRestoreAgain) {
    const auto node = addSiteNode("Reading", {"https://example.org/a"});
    viewModel->history().push(node.pages[0].url, node.id, node.pages[0].id, false);
    actions->onRootViewAppear();
    scheduler.advance(0.5);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    // Undoes the first restore, so that a second one would be visible. The same root and actions
    // are told of the appearance again.
    viewModel->currentSiteNode = std::nullopt;
    actions->onRootViewAppear();
    scheduler.advance(0.5);
    EXPECT_FALSE(viewModel->currentSiteNode.get());
}

TEST_F(RootActionsTest, TheLastPageComesBackWhenTheMapIsStillBeingReadAtFirstAppearance) {
    const auto node = addSiteNode("Reading", {"https://example.org/a", "https://example.org/b"});
    viewModel->history().push(node.pages[1].url, node.id, node.pages[1].id, false);
    persist();
    scheduler.runUntilIdle();
    // Taken down from the outside in: the actions hold the root, and the root holds the view
    // model.
    actions.reset();
    root.reset();
    viewModel.reset();
    scheduler.runUntilIdle();
    launch(true);
    root = std::make_unique<BrowserWindowModel>(*viewModel, *settings);
    root->setCoordinatorsForTesting(&organise, &mcp);
    actions = std::make_unique<RootActions>(*root, scheduler);
    // The test means something only if the map is still unread here.
    ASSERT_FALSE(graph().isLoaded.get());

    actions->onRootViewAppear();
    EXPECT_FALSE(viewModel->currentSiteNode.get()) << "nothing to show before the map is in";
    // The read crosses to the map's worker and back: run what is queued, wait for the worker, then
    // run what it handed back.
    scheduler.runUntilIdle();
    graph().waitForSaveWorker();
    scheduler.runUntilIdle();
    ASSERT_TRUE(graph().isLoaded.get());
    scheduler.advance(0.5);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, node.id);
    EXPECT_EQ(viewModel->currentSiteNode.get()->lastViewedPageId, node.pages[1].id);
    EXPECT_FALSE(s().isWebViewHidden);
}

}  // namespace
}  // namespace ombrel::test
