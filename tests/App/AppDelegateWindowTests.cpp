/*
 * Follows content windows through the delegate: adoption with its size limits and styling, the
 * reduction to a single window, full screen and reopening. The fixture launches first, then each
 * test adopts fake windows and calls the delegate's window callbacks by hand, because the fakes
 * report nothing themselves. Delayed steps are reached by advancing the scheduler's clock, so a
 * check made before and after an advance shows what happens at once and what waits.
 */
#include "App/AppDelegateTestSupport.h"
#include "App/AppNotifications.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::app;

namespace {

class AppDelegateWindows : public test::AppDelegateTest {
protected:
    void SetUp() override {
        AppDelegateTest::SetUp();
        launch();
    }
};

}  // namespace

TEST_F(AppDelegateWindows, AdoptedWindowsAreClampedToTheirSizeRange) {
    // The range runs from 1200 by 800 to 2000 by 1400. 1000 by 700 is too small on both axes and
    // is raised in one resize, 2500 by 1600 is lowered in one, and 1500 by 900 lies inside and
    // must cause no resize call at all.
    const struct {
        WindowSize before;
        WindowSize after;
        int resizes;
    } cases[] = {
        {{1000, 700}, {1200, 800}, 1},
        {{1500, 900}, {1500, 900}, 0},
        {{2500, 1600}, {2000, 1400}, 1},
    };
    int number = 1;
    for (const auto& c : cases) {
        // Built directly instead of with addWindow, so the platform's list stays empty and no case
        // sees another's window through it.
        auto window = std::make_shared<test::FakeWindow>(number++, c.before);
        delegate->adoptContentWindow(window);
        scheduler.runUntilIdle();
        EXPECT_EQ(window->currentSize, c.after);
        EXPECT_EQ(window->resizes, c.resizes);
        EXPECT_EQ(window->minimumSize, (WindowSize{1200, 800}));
        EXPECT_EQ(window->borderlessStyled, 1);
        EXPECT_GE(window->contentStyled, 1);
    }
}

TEST_F(AppDelegateWindows, AdoptingTwiceLogsOnceAndPanelsAreNeverAdopted) {
    auto window = fakePlatform.addWindow(1);
    delegate->adoptContentWindow(window);
    delegate->adoptContentWindow(window);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->configuredWindows.size(), 1u);
    EXPECT_EQ(window->borderlessStyled, 1) << "a window adopted again is not styled again";

    auto panel = std::make_shared<test::FakeWindow>(2);
    panel->panel = true;
    // Not a panel, and its size is the fake's default; the class name is what sets it apart.
    auto engineFullScreen = std::make_shared<test::FakeWindow>(3, WindowSize{1200, 800}, "WebCoreFullScreenWindow");
    delegate->adoptContentWindow(panel);
    delegate->adoptContentWindow(engineFullScreen);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->configuredWindows.size(), 1u);
    EXPECT_EQ(panel->borderlessStyled + engineFullScreen->borderlessStyled, 0);
}

TEST_F(AppDelegateWindows, WindowInFullScreenWhenAdoptedIsKeptButNotRestyled) {
    auto window = fakePlatform.addWindow(1, {800, 600});
    // Set before adoption. The window is also smaller than the minimum, so the zero resizes below
    // show that even the size limit is left alone in full screen.
    window->fullScreen = true;
    delegate->adoptContentWindow(window);
    scheduler.runUntilIdle();
    EXPECT_EQ(delegate->configuredWindows.size(), 1u);
    EXPECT_EQ(window->borderlessStyled, 0);
    EXPECT_EQ(window->resizes, 0);
    EXPECT_EQ(window->contentStyled, 0);
}

TEST_F(AppDelegateWindows, DuplicateContentWindowsAreClosedKeepingTheBestOne) {
    // The primary window has no usable number: the key window wins.
    auto first = fakePlatform.addWindow(0);
    auto second = fakePlatform.addWindow(2);
    delegate->adoptContentWindow(first);
    delegate->adoptContentWindow(second);
    fakePlatform.key = second;
    delegate->enforceOneWindow();
    EXPECT_EQ(first->closed, 1);
    EXPECT_EQ(second->closed, 0);
    EXPECT_EQ(delegate->primaryWindow.lock(), second);
}

TEST_F(AppDelegateWindows, WithoutKeyOrMainWindowTheFirstVisibleOneIsKept) {
    // Neither key nor main is set on the platform and this window has no usable number, so
    // visibility decides, although the hidden window was adopted first.
    auto hidden = fakePlatform.addWindow(0);
    hidden->visible = false;
    auto shown = fakePlatform.addWindow(5);
    delegate->adoptContentWindow(hidden);
    delegate->adoptContentWindow(shown);
    delegate->enforceOneWindow();
    EXPECT_EQ(hidden->closed, 1);
    EXPECT_EQ(shown->closed, 0);
    EXPECT_EQ(delegate->primaryWindow.lock(), shown);
}

TEST_F(AppDelegateWindows, KeyWindowChangesLeaveWindowsAloneWhileUpdaterWindowsShow) {
    auto first = fakePlatform.addWindow(1);
    auto second = fakePlatform.addWindow(2);
    delegate->adoptContentWindow(first);
    // Puts the updater's check on show. Without it, two adopted content windows are what
    // enforceOneWindow cuts down to one.
    delegate->ombrelUserDriver->showUserInitiatedUpdateCheck([] {});
    delegate->adoptContentWindow(second);
    scheduler.runUntilIdle();
    delegate->windowDidBecomeKey(second);
    EXPECT_EQ(first->closed + second->closed, 0);

    // Neither in the platform's list nor adopted, so becoming key is the only thing the delegate
    // learns of it.
    auto stranger = std::make_shared<test::FakeWindow>(9);
    delegate->windowDidBecomeKey(stranger);
    EXPECT_EQ(stranger->contentStyled, 0);
    EXPECT_EQ(stranger->borderlessStyled, 0);
    EXPECT_EQ(delegate->configuredWindows.size(), 2u) << "a window that is not ours is never adopted";
}

TEST_F(AppDelegateWindows, EnteringFullScreenPreparesThenTogglesAndLeavingRestylesLater) {
    auto window = fakePlatform.addWindow(1);
    delegate->adoptContentWindow(window);
    scheduler.runUntilIdle();
    fakePlatform.key = window;
    // Created after adoption, so the first recorded post belongs to entering full screen.
    test::NotificationRecorder states({notifications::fullscreenStateChanged});

    // The checks up to the toggle count run without moving the clock: preparation, flag and
    // announcement happen within the post, and only the toggle itself waits.
    platform::NotificationCenter::defaultCenter().post(notifications::toggleFullScreen);
    EXPECT_EQ(window->preparedForFullScreen, 1);
    EXPECT_TRUE(AppDelegate::isTransitioningToFullscreen);
    ASSERT_EQ(states.posts.size(), 1u);
    EXPECT_EQ(states.posts[0].userInfo["isFullscreen"], true);
    EXPECT_EQ(window->fullScreenToggles, 0);
    // A de-miniaturise during the preparation does not restyle.
    const int styledBefore = window->borderlessStyled;
    delegate->windowDidDeminiaturize(window);
    // Long enough for the delayed toggle to fire; the unchanged style count shows that the
    // de-miniaturise left no restyle behind.
    scheduler.advance(0.06);
    EXPECT_EQ(window->fullScreenToggles, 1);
    EXPECT_EQ(window->borderlessStyled, styledBefore);

    // The fake only counts toggles, so the test changes the state and reports it to the delegate
    // itself.
    window->fullScreen = true;
    delegate->windowDidEnterFullScreen(window);
    EXPECT_FALSE(AppDelegate::isTransitioningToFullscreen);
    ASSERT_EQ(states.posts.size(), 2u);
    EXPECT_EQ(states.posts[1].userInfo["isFullscreen"], true);

    const int preparedInFullscreen = window->preparedForFullScreen;
    platform::NotificationCenter::defaultCenter().post(notifications::toggleFullScreen);
    EXPECT_EQ(window->fullScreenToggles, 2) << "a window in fullscreen leaves it at once";
    EXPECT_EQ(window->preparedForFullScreen, preparedInFullscreen) << "without being prepared for fullscreen";
    window->fullScreen = false;
    delegate->windowDidExitFullScreen(window);
    ASSERT_EQ(states.posts.size(), 3u);
    EXPECT_EQ(states.posts[2].userInfo["isFullscreen"], false);
    EXPECT_EQ(window->contentRefreshes, 0);
    // Nothing was refreshed right after the exit; by 0.11 exactly one restyle and one refresh have
    // followed.
    scheduler.advance(0.11);
    EXPECT_EQ(window->borderlessStyled, styledBefore + 1);
    EXPECT_EQ(window->contentRefreshes, 1);
}

TEST_F(AppDelegateWindows, ToggleWithoutAnyWindowDoesNothing) {
    test::NotificationRecorder states({notifications::fullscreenStateChanged});
    delegate->toggleFullScreen();
    // A whole second gives any delayed toggle time to show up before the checks.
    scheduler.advance(1);
    EXPECT_TRUE(states.posts.empty());
    EXPECT_FALSE(AppDelegate::isTransitioningToFullscreen);
}

TEST_F(AppDelegateWindows, ReopenWithoutVisibleWindowsBringsThePrimaryBack) {
    auto window = fakePlatform.addWindow(1);
    delegate->adoptContentWindow(window);
    scheduler.runUntilIdle();
    // Taken as a baseline because adoption has already styled the content.
    const int styled = window->contentStyled;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(window->broughtToFront, 0);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(window->broughtToFront, 1);
    EXPECT_EQ(window->contentStyled, styled + 1);

    // Becoming active styles the content once more, which makes two above the baseline: one from
    // the reopen without visible windows and one from here.
    delegate->applicationDidBecomeActive();
    scheduler.advance(0.06);
    EXPECT_EQ(window->contentStyled, styled + 2);
}
