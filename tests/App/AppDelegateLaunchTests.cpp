/*
 * Runs the delegate's launch against a fake platform, a fake updater and a scheduler whose clock
 * the tests move by hand. They cover the ways a launch stops early, the update checks, the
 * fallback that shows a window at half a second, and the adoption check at three seconds. Timed
 * steps are tested by advancing just short of the moment and then just past it. The last test
 * builds a new delegate for each settings file, as what it reports depends on the store in place
 * at launch.
 */
#include "App/AppDelegateTestSupport.h"
#include "App/AppNotifications.h"
#include "App/UserProblemMessage.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ombrel;
using namespace ombrel::app;

namespace {
class AppDelegateLaunch : public test::AppDelegateTest {};
}  // namespace

TEST_F(AppDelegateLaunch, SecondInstanceLogsTheRunningOneAndStopsThere) {
    // False tells the caller to stop; the checks below show that no shared delegate was set and
    // the engine check left no mark.
    EXPECT_FALSE(delegate->applicationWillFinishLaunching(RunningInstance{4242, "/usr/bin/ombrel"}, true));
    EXPECT_TRUE(log.contains(
        "🚦 Another Ombrel instance is already running (pid 4242, /usr/bin/ombrel) — deferring to it and quitting"));
    EXPECT_EQ(AppDelegate::shared(), nullptr);
    EXPECT_FALSE(delegate->osVersionOK);

    AppDelegate::logDeferringToRunningInstance({77, std::nullopt});
    // Without a known path the log shows a question mark in its place.
    EXPECT_TRUE(log.contains("(pid 77, ?)"));
}

TEST_F(AppDelegateLaunch, UnsupportedEngineShowsTheAlertAndExitsWithoutStartingAnything) {
    auto window = fakePlatform.addWindow(1);
    // An unsupported engine still returns true here: the alert comes from the next launch step.
    ASSERT_TRUE(delegate->applicationWillFinishLaunching(std::nullopt, false));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(window->orderedOut, 1);
    EXPECT_EQ(fakePlatform.alertMessage, "WebKitGTK Version Not Supported");
    EXPECT_EQ(fakePlatform.alertText,
              "Sorry, this version of Ombrel requires WebKitGTK (2.50) or later. Please upgrade your OS!");
    EXPECT_FALSE(delegate->updater);
    EXPECT_EQ(fakePlatform.prunerInstalls, 0);
    // Five seconds is past both the window guarantee and the adoption check, so either would have
    // shown itself by now.
    scheduler.advance(5);
    EXPECT_EQ(window->borderlessStyled, 0);
    EXPECT_FALSE(fakePlatform.terminatedWith);
    fakePlatform.dismissAlert();
    // The value is empty until the alert is dismissed, so this proves both that the app quits and
    // that its status is 0.
    EXPECT_EQ(fakePlatform.terminatedWith, 0);
    // Nothing observes the menu commands either.
    platform::NotificationCenter::defaultCenter().post(notifications::toggleFullScreen);
    EXPECT_FALSE(log.contains("toggleFullScreen called"));
}

TEST_F(AppDelegateLaunch, LaunchStartsTheUpdaterAndChecksInTheBackgroundAfterThreeSeconds) {
    launch();
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    EXPECT_EQ(fakePlatform.prunerInstalls, 1);
    ASSERT_NE(fakeUpdater, nullptr);
    EXPECT_TRUE(log.contains("OmbrelUserDriver"));
    EXPECT_TRUE(log.contains("MCP: disabled in settings; not starting server"));

    // A user-initiated check before 3 s runs at once; the background check still follows.
    platform::NotificationCenter::defaultCenter().post(notifications::checkForUpdates);
    EXPECT_EQ(fakeUpdater->userChecks, 1);
    scheduler.advance(2.9);
    EXPECT_EQ(fakeUpdater->backgroundChecks, 0);
    // The clock goes from 2.9 to 3.1 seconds, across the moment of the check.
    scheduler.advance(0.2);
    EXPECT_EQ(fakeUpdater->backgroundChecks, 1);
    EXPECT_EQ(fakeUpdater->userChecks, 1);
}

TEST_F(AppDelegateLaunch, UserCheckReshowsAPendingUpdateButBackgroundChecksAskTheFramework) {
    launch();
    test::NotificationRecorder available({notifications::showUpdateAvailable});
    delegate->ombrelUserDriver->showUpdateFound({"3.0", "300"}, {}, [](update::UpdateChoice) {});
    delegate->checkForUpdatesWithUpdater(true);
    EXPECT_EQ(fakeUpdater->userChecks, 0);
    // One post comes from finding the update and one from the user's check, which shows it again
    // without asking the updater.
    ASSERT_EQ(available.posts.size(), 2u);
    EXPECT_EQ(available.posts[1].userInfo["version"], "3.0");
    delegate->checkForUpdatesWithUpdater(false);
    EXPECT_EQ(fakeUpdater->backgroundChecks, 1);
}

TEST_F(AppDelegateLaunch, UpdaterThatFailsToStartIsKeptAndLaunchGoesOn) {
    failUpdaterStart = true;
    launch();
    ASSERT_TRUE(delegate->updater);
    delegate->checkForUpdatesWithUpdater(true);
    // The check still reaches the updater that failed to start, so it was neither dropped nor
    // replaced.
    EXPECT_EQ(fakeUpdater->userChecks, 1);
}

TEST_F(AppDelegateLaunch, GuaranteeForcesAnUnadoptedWindowIntoViewAtHalfASecond) {
    // The panel is added first, so taking simply the first window would pick the wrong one.
    auto panel = fakePlatform.addWindow(1);
    panel->panel = true;
    auto window = fakePlatform.addWindow(2, {900, 600});
    window->visible = false;
    launch();
    scheduler.advance(0.45);
    EXPECT_TRUE(delegate->primaryWindow.expired());
    // At 0.55 seconds the guarantee has run: the hidden window is adopted, enlarged from 900 by
    // 600 and brought forward.
    scheduler.advance(0.1);
    EXPECT_EQ(delegate->primaryWindow.lock(), window);
    EXPECT_EQ(window->currentSize, (WindowSize{1200, 800}));
    EXPECT_GE(window->broughtToFront, 1);
    EXPECT_EQ(panel->broughtToFront, 0);
    // This passes three seconds, where the adoption check finds a window and stays silent.
    scheduler.advance(3);
    EXPECT_FALSE(log.contains("🚨 WindowAdoption"));
}

TEST_F(AppDelegateLaunch, AdoptionCheckLogsWhenNoWindowWasAdopted) {
    launch();
    scheduler.advance(3.1);
    EXPECT_EQ(log.count("🚨 WindowAdoption: no content window adopted 3s after launch"), 1u);
}

TEST_F(AppDelegateLaunch, VisibleAdoptedWindowNeedsNoGuarantee) {
    auto window = fakePlatform.addWindow(1);
    launch();
    delegate->adoptContentWindow(window);
    // Well past half a second, so the guarantee had its chance to act.
    scheduler.advance(1);
    EXPECT_FALSE(log.contains("forcing window to show"));
}

// Settings that could not be read started over from their defaults: the user is told so
// and where the old file is kept, for the window's message strip; settings that read,
// or a first start, tell nothing.
TEST_F(AppDelegateLaunch, SettingsThatCouldNotBeReadAreToldWithTheFileKept) {
    const struct {
        const char* name;
        std::optional<std::string> text;  // none: no file
        bool told;
    } cases[] = {
        {"first start", std::nullopt, false},
        {"readable", R"({"settings.search.defaultProvider": "bing"})", false},
        {"truncated", R"({"settings.search.defaultProvider": "bi)", true},
        {"not an object", "[1, 2]", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a file moved aside in one cannot turn up in another.
        const auto file = dir / ("case-" + std::to_string(i)) / "defaults.json";
        if (c.text) test::write(file, *c.text);
        platform::DefaultsStore store(file);
        // Put in place before the delegate is built and launched, so that the launch meets this
        // case's settings.
        platform::DefaultsStore::setStandardForTesting(&store);
        std::optional<UserProblemMessage> told;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            kSettingsResetNotification,
            [&told](const platform::Notification& n) { told = userProblemMessage(n.name, n.userInfo); });
        delegate = std::make_shared<app::AppDelegate>(
            fakePlatform, [this] { return std::make_unique<test::RecordingStandardDriver>(&standardStages); },
            [](update::UserDriver& driver) { return std::make_unique<test::FakeUpdater>(driver); });
        launch();
        // Restored before the assertions: a failing ASSERT leaves the test at once, and the
        // standard store would then point at a local that is gone.
        platform::DefaultsStore::setStandardForTesting(&defaults);
        ASSERT_EQ(told.has_value(), c.told);
        if (!c.told) continue;
        ASSERT_TRUE(store.movedAside());
        // Compares the kept file with the text written above, so even a broken file must survive
        // byte for byte.
        EXPECT_EQ(platform::readFile(*store.movedAside()), *c.text) << "the old file is kept as it was";
        EXPECT_EQ(told->title, "Your settings could not be read and were reset");
        EXPECT_EQ(told->message, "The old file is kept as " + store.movedAside()->string() + ".");
    }
}
