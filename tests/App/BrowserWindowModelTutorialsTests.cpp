/*
 * Tests the hints and attention effects of the root view: the one-time pointers to the trough, the
 * grip and the arrow, and the repeatable chat and download animations. An action such as a pin, a
 * toggle or a divider drag raises a hint, a saved setting records that it was seen, and timers
 * reveal or hide its parts. The manual clock is stopped just before and just after a deadline to
 * pin each delay. SetUp builds the root and runs its start-up work first, so the tests begin with
 * an idle scheduler.
 */
#include "App/BrowserWindowModel.h"
#include "App/RootActions.h"

#include "App/BrowserWindowModelFixture.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using app::BrowserWindowModel;
using app::RootActions;

/// The root view's hints over a real view model, graph and settings on the manual clock.
class BrowserWindowModelTutorialsTest : public BrowserWindowModelTestBase {
protected:
    // The base has to be set up first, since the root is built over its view model, settings and
    // scheduler. Running to idle keeps start-up work out of the timings and timer counts measured
    // later.
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRootWithActions();
        scheduler.runUntilIdle();
    }
    // Returns a reference into the root, so each call reads the current state and not a snapshot.
    const app::RootState& s() const { return root->state(); }
};

// The pin is made through the pin keeper and not through the root, so the hint depends on the root
// noticing it. The setting is marked as seen when the hint appears, before the user dismisses it.
TEST_F(BrowserWindowModelTutorialsTest, FirstPinOpensTheTroughAndPointsAtItOnce) {
    const auto node = addSiteNode("Birds", {"https://birds.example/", "https://birds.example/owls"});
    ASSERT_FALSE(s().isPageTroughVisible);
    viewModel->pins().togglePagePinned(node.id, node.pages[1].id);
    scheduler.runUntilIdle();
    EXPECT_TRUE(settings->hasSeenTroughTutorial.get());
    EXPECT_TRUE(s().isPageTroughVisible);  // opened although it was closed
    EXPECT_TRUE(s().showTroughTutorial);
    EXPECT_FALSE(s().showTroughCallout);
    // 0.79 s and then 0.81 s in total put the bubble's delay at 0.8 s after the circle.
    scheduler.advance(0.79);
    EXPECT_FALSE(s().showTroughCallout);
    scheduler.advance(0.02);
    EXPECT_TRUE(s().showTroughCallout);

    // "Got it" hides the circle and the bubble; the next pin teaches nothing more.
    root->dismissTroughTutorial();
    EXPECT_FALSE(s().showTroughTutorial || s().showTroughCallout);
    // Closed again so that the second pin would have to reopen it visibly; 2 s is well past the
    // 0.8 s delay of the bubble.
    root->setPageTroughVisible(false);
    viewModel->pins().togglePagePinned(node.id, node.pages[0].id);
    scheduler.advance(2.0);
    EXPECT_FALSE(s().showTroughTutorial || s().isPageTroughVisible);
}

// The tick goes up when a pin is created and stays at 1 when it is removed. A hint that follows
// the tick is therefore not set off by unpinning.
TEST_F(BrowserWindowModelTutorialsTest, ThePinButtonTogglesAndOnlyANewPinCounts) {
    const auto node = addSiteNode("Birds", {"https://birds.example/"});
    viewModel->pins().togglePagePinned(node.id, node.pages[0].id);
    scheduler.runUntilIdle();
    EXPECT_TRUE(viewModel->pins().isPagePinned(node.id, node.pages[0].id));
    const int tick = viewModel->pins().pinCreatedTick.get();
    EXPECT_EQ(tick, 1);
    viewModel->pins().togglePagePinned(node.id, node.pages[0].id);
    EXPECT_FALSE(viewModel->pins().isPagePinned(node.id, node.pages[0].id));
    EXPECT_EQ(viewModel->pins().pinCreatedTick.get(), tick);
}

TEST_F(BrowserWindowModelTutorialsTest, GripHintFollowsHidingTheViewerOnceWithItsTimings) {
    // The viewer's toggle acts only with a site on show.
    viewModel->currentSiteNode = addSiteNode("Birds", {"https://birds.example/"});
    root->togglePageViewer();
    EXPECT_TRUE(s().isWebViewHidden);
    EXPECT_TRUE(settings->hasSeenFullscreenGripTutorial.get());
    EXPECT_TRUE(s().showFullscreenGripTutorial);
    EXPECT_FALSE(s().showFullscreenGripCallout);
    scheduler.advance(0.8);
    EXPECT_TRUE(s().showFullscreenGripCallout);
    // Brings the total to 7.99 s, and the next step to 8.01 s, so the whole hint disappears 8 s
    // after it appeared and takes the bubble with it.
    scheduler.advance(7.19);
    EXPECT_TRUE(s().showFullscreenGripTutorial);
    scheduler.advance(0.02);
    EXPECT_FALSE(s().showFullscreenGripTutorial || s().showFullscreenGripCallout);

    // Seen: hiding the viewer again shows nothing, also within the first 8 s.
    root->togglePageViewer();
    scheduler.advance(0.3);  // a second toggle waits for the first to finish
    ASSERT_FALSE(s().isWebViewHidden);
    root->togglePageViewer();
    // Confirms that the second hide took place; if the toggle had been ignored, the absence of a
    // hint would prove nothing.
    ASSERT_TRUE(s().isWebViewHidden);
    scheduler.advance(1.0);
    EXPECT_FALSE(s().showFullscreenGripTutorial || s().showFullscreenGripCallout);
}

// Raises the hint directly, without hiding the viewer. The clock then passes both moments that
// matter, the bubble's at 0.8 s and the end at 8 s, and neither may bring anything back.
TEST_F(BrowserWindowModelTutorialsTest, GripHintDismissedEarlyStaysAwayAndItsLateTimerIsHarmless) {
    root->triggerFullscreenGripTutorial();
    root->dismissFullscreenGripTutorial();
    scheduler.advance(0.9);
    EXPECT_FALSE(s().showFullscreenGripCallout);  // no bubble without its hint
    scheduler.advance(10.0);
    EXPECT_FALSE(s().showFullscreenGripTutorial);
}

TEST_F(BrowserWindowModelTutorialsTest, ArrowHintFollowsADividerDragThatEndsFullWidthOnce) {
    // A drag that does not leave the viewer full width teaches nothing.
    actions->dividerDragStarted();
    // A shift of 10 in a width of 1200 leaves both panes in place, so the hint must stay unused
    // and unseen.
    actions->dividerDragged(10, 1200);
    actions->dividerDragEnded();
    EXPECT_FALSE(s().showFullscreenArrowTutorial);
    EXPECT_FALSE(settings->hasSeenFullscreenSnapTutorial.get());

    actions->dividerDragStarted();
    // A shift by the whole width to the left leaves the map nothing, so the viewer ends up full
    // width when the drag ends.
    actions->dividerDragged(-1200, 1200);
    actions->dividerDragEnded();
    ASSERT_TRUE(s().isPageViewerFullscreen);
    EXPECT_TRUE(s().showFullscreenArrowTutorial);
    EXPECT_TRUE(settings->hasSeenFullscreenSnapTutorial.get());
    // A second trigger within the 8 s changes nothing and adds no timer.
    const auto timers = scheduler.pendingTimerCount();
    root->triggerFullscreenArrowTutorial();
    EXPECT_EQ(scheduler.pendingTimerCount(), timers);
    scheduler.advance(7.99);
    EXPECT_TRUE(s().showFullscreenArrowTutorial);
    scheduler.advance(0.02);
    EXPECT_FALSE(s().showFullscreenArrowTutorial);
}

// A second trigger must cancel the pending hide and start the full period again. For the ripple:
// triggers at 0 and 1.0 s, still shown at 3.49 s although the first hide was due at 2.5 s, and
// gone at 3.51 s. The tick counts both triggers.
TEST_F(BrowserWindowModelTutorialsTest, RippleAndHaloRestartTheirVisiblePeriodOnEachTrigger) {
    struct Case {
        const char* name;
        // Pointers to members let the three effects share one loop, each with its own trigger,
        // flag and counter.
        void (BrowserWindowModel::*fire)();
        bool app::RootState::*shown;
        int app::RootState::*tick;
        double duration;
        // Has to be shorter than the duration, so that the effect is still showing when it is
        // triggered again.
        double gap;
    };
    const Case cases[] = {
        {"chat ripple", &BrowserWindowModel::fireChatRipple, &app::RootState::showChatRipple, &app::RootState::chatAnimTick,
         2.5, 1.0},
        {"chat halo", &BrowserWindowModel::fireChatHalo, &app::RootState::showChatHalo, &app::RootState::chatHaloTick, 6.5,
         5.0},
        {"download ripple", &BrowserWindowModel::fireDownloadRipple, &app::RootState::showDownloadRipple,
         &app::RootState::downloadAnimTick, 2.5, 1.0},
    };
    for (const auto& c : cases) {
        const int before = s().*c.tick;
        (root.get()->*c.fire)();
        EXPECT_TRUE(s().*c.shown) << c.name;
        scheduler.advance(c.gap);
        (root.get()->*c.fire)();
        EXPECT_EQ(s().*c.tick, before + 2) << c.name;
        scheduler.advance(c.duration - 0.01);
        EXPECT_TRUE(s().*c.shown) << c.name << ": the first hide was cancelled";
        scheduler.advance(0.02);
        EXPECT_FALSE(s().*c.shown) << c.name;
    }
}

TEST_F(BrowserWindowModelTutorialsTest, HaloCallsAttentionToSuggestionsWaitingInTheNextTopic) {
    const auto birds = addSiteNode("Birds", {"https://birds.example/"});
    const auto boats = addSiteNode("Boats", {"https://boats.example/"});
    const auto bikes = addSiteNode("Bikes", {"https://bikes.example/"});
    std::optional<Uuid> unseenIn;
    // Reads unseenIn by reference, so the test can move the suggestions to another topic later.
    // While it is empty it equals no topic.
    root->suggestionCoordinator.hasUnseenChatSuggestions = [&](const Uuid& topic) { return unseenIn == topic; };
    viewModel->currentSiteNode = birds;
    scheduler.runUntilIdle();
    EXPECT_FALSE(s().showChatHalo);  // nothing waits yet

    unseenIn = viewModel->findBranchContaining(boats.id)->id;
    // Suggestions wait in Boats, but the move goes to Bikes: the topic being entered counts, not
    // the fact that some topic has suggestions.
    viewModel->currentSiteNode = bikes;  // no suggestions there
    scheduler.runUntilIdle();
    EXPECT_FALSE(s().showChatHalo);
    viewModel->currentSiteNode = boats;
    scheduler.runUntilIdle();
    EXPECT_TRUE(s().showChatHalo);
    EXPECT_EQ(s().chatHaloTick, 1);

    // While a halo shows, or while the chat panel is open, it is not fired again.
    viewModel->currentSiteNode = bikes;
    scheduler.runUntilIdle();
    unseenIn = viewModel->findBranchContaining(bikes.id)->id;
    viewModel->currentSiteNode = birds;
    scheduler.runUntilIdle();
    EXPECT_EQ(s().chatHaloTick, 1);
}

}  // namespace
}  // namespace ombrel::test
