/*
 * Checks how the update driver splits its work between the application's own prompts and the
 * standard driver. Results of a check (found, nothing found, error) are posted as notifications,
 * and a found update keeps its reply callback until the user's answer comes back as another
 * notification. The remaining stages go on to the standard driver, here a recorder that notes
 * their names. A flag, isShowingUpdaterUI(), is raised and lowered along the way, and lowering it
 * at the end of a check or an installation brings the main window back through the scheduler.
 */
#include "App/AppDelegate.h"
#include "App/AppNotifications.h"
#include "App/OmbrelUserDriver.h"
#include "App/PackageManagerUpdater.h"

#include "App/AppTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::app;
using update::UpdateChoice;

namespace {

class UserDriverTest : public test::MainSchedulerTest {
protected:
    // The base fixture goes first and comes down last, so the driver exists only while the main
    // scheduler is set up.
    void SetUp() override {
        MainSchedulerTest::SetUp();
        driver = std::make_unique<OmbrelUserDriver>(std::make_unique<test::RecordingStandardDriver>(&standardStages),
                                                    platform);
    }
    void TearDown() override {
        driver.reset();
        MainSchedulerTest::TearDown();
    }
    // Delivery is synchronous: the tests look at the driver's reaction right after post(), without
    // running the scheduler.
    void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

    test::LogCapture log;
    test::FakePlatform platform;
    std::vector<std::string> standardStages;
    // Declared after the platform and the stage list it is given, so that both outlive it even
    // without the reset in TearDown().
    std::unique_ptr<OmbrelUserDriver> driver;
    test::NotificationRecorder prompts{{notifications::showUpdateAvailable, notifications::showUpToDate,
                                        notifications::showUpdateError}};
};

}  // namespace

TEST_F(UserDriverTest, FoundUpdateWaitsForTheUsersAnswerAndRelaysIt) {
    // Both rounds use the same driver, so each one has to end in the resting state, with the flag
    // down and no reply pending.
    const struct {
        const char* answer;
        UpdateChoice expected;
    } cases[] = {{notifications::proceedWithUpdate, UpdateChoice::install},
                 {notifications::dismissUpdate, UpdateChoice::dismiss}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<UpdateChoice> replies;
        driver->showUserInitiatedUpdateCheck([] {});
        EXPECT_TRUE(driver->isShowingUpdaterUI());
        driver->showUpdateFound({"2.1", "2100"}, {}, [&](UpdateChoice choice) { replies.push_back(choice); });
        EXPECT_FALSE(driver->isShowingUpdaterUI());
        EXPECT_TRUE(replies.empty());
        // An ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(prompts.posts.empty());
        // Posts are not cleared between rounds, so only the last one counts. In the second round
        // the one before it is the showUpToDate that closed the first.
        EXPECT_EQ(prompts.posts.back().name, notifications::showUpdateAvailable);
        EXPECT_EQ(prompts.posts.back().userInfo["version"], "2.1");

        post(c.answer);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies.front(), c.expected);
        EXPECT_FALSE(driver->hasPendingUpdateReply());
        EXPECT_FALSE(driver->pendingUpdateVersion());
        // Installing hands over to the framework's windows; dismissing leaves the flag alone.
        EXPECT_EQ(driver->isShowingUpdaterUI(), c.expected == UpdateChoice::install);
        post(notifications::dismissUpdate);  // a second answer finds nothing pending
        EXPECT_EQ(replies.size(), 1u);
        driver->showUpdateNotFound([] {});  // back to the resting state
    }
}

TEST_F(UserDriverTest, ANewerFoundUpdateReplacesThePendingOne) {
    int firstReplies = 0;
    std::vector<UpdateChoice> secondReplies;
    // There is room for one pending reply. The second call overwrites the first, whose callback is
    // then dropped without an answer, not even a dismissal.
    driver->showUpdateFound({"2.1", "2100"}, {}, [&](UpdateChoice) { ++firstReplies; });
    driver->showUpdateFound({"2.2", "2200"}, {}, [&](UpdateChoice c) { secondReplies.push_back(c); });
    // Both found updates have posted a prompt by now. Clearing them leaves just the one that
    // reshowPendingUpdate() posts.
    prompts.posts.clear();
    driver->reshowPendingUpdate();
    ASSERT_EQ(prompts.posts.size(), 1u);
    EXPECT_EQ(prompts.posts[0].userInfo["version"], "2.2");
    post(notifications::proceedWithUpdate);
    EXPECT_EQ(firstReplies, 0);
    EXPECT_EQ(secondReplies, std::vector<UpdateChoice>{UpdateChoice::install});
}

TEST_F(UserDriverTest, NoUpdateAndErrorsAreAcknowledgedAtOnceAndPosted) {
    int acknowledged = 0;
    driver->showUpdateNotFound([&] { ++acknowledged; });
    // The prompt carries the message alone, while the log also gets the second field, which tells
    // where the error came from.
    driver->showUpdaterError({"The feed is unreachable.", "OmbrelUpdater", 7, {{"url", "feed"}}},
                             [&] { ++acknowledged; });
    // Both callbacks have run before the calls return; nothing waits for the user to close the
    // prompt.
    EXPECT_EQ(acknowledged, 2);
    ASSERT_EQ(prompts.posts.size(), 2u);
    EXPECT_EQ(prompts.posts[0].name, notifications::showUpToDate);
    EXPECT_EQ(prompts.posts[1].name, notifications::showUpdateError);
    EXPECT_EQ(prompts.posts[1].userInfo["error"], "The feed is unreachable.");
    EXPECT_TRUE(log.contains("The feed is unreachable."));
    EXPECT_TRUE(log.contains("OmbrelUpdater"));
}

TEST_F(UserDriverTest, ProceedWithoutPendingUpdateRaisesTheFlagUntilAStageRestores) {
    post(notifications::proceedWithUpdate);
    EXPECT_TRUE(driver->isShowingUpdaterUI());
    EXPECT_EQ(platform.activations, 1);
    // With no reply pending, a dismissal has nothing to answer and must leave the flag as it is.
    // Only the stage that ends the installation lowers it.
    post(notifications::dismissUpdate);
    EXPECT_TRUE(driver->isShowingUpdaterUI());
    driver->dismissUpdateInstallation();
    EXPECT_FALSE(driver->isShowingUpdaterUI());
}

TEST_F(UserDriverTest, RestoreBringsTheFirstTallNonPanelWindowForwardOneTurnLater) {
    // Each window but main fails one condition: the panel is tall enough but a panel, the strip is
    // only 200 high, and the second window would qualify but comes after main.
    auto panel = platform.addWindow(1, {400, 600});
    panel->panel = true;
    auto strip = platform.addWindow(2, {800, 200});
    auto main = platform.addWindow(3, {1200, 800});
    auto second = platform.addWindow(4, {1200, 800});
    driver->showDownloadInitiated([] {});
    // Read after the download stage, so that the comparison below counts only the activation that
    // comes with the error.
    const int activationsBefore = platform.activations;
    driver->showUpdaterError({"failed", "d", 1, {}}, [] {});
    EXPECT_EQ(main->broughtToFront, 0);  // not before the framework's windows have closed
    scheduler.runUntilIdle();
    EXPECT_EQ(panel->broughtToFront + strip->broughtToFront + second->broughtToFront, 0);
    EXPECT_EQ(main->broughtToFront, 1);
    EXPECT_EQ(platform.activations, activationsBefore + 1);
}

TEST_F(UserDriverTest, WithOnlySmallWindowsTheRestoreOnlyActivates) {
    auto strip = platform.addWindow(1, {800, 200});
    driver->showUserInitiatedUpdateCheck([] {});
    driver->showUpdateNotFound([] {});
    scheduler.runUntilIdle();
    EXPECT_EQ(strip->broughtToFront, 0);
    // The total covers the user's check and the restore together. The strip is too low to be
    // raised, yet the application still comes forward.
    EXPECT_EQ(platform.activations, 2);
}

TEST_F(UserDriverTest, OtherStagesGoToTheStandardDriver) {
    driver->showUpdatePermissionRequest([](bool) {});
    driver->showDownloadInitiated([] {});
    driver->showDownloadDidReceiveExpectedContentLength(10);
    driver->showDownloadDidReceiveData(5);
    driver->showDownloadDidStartExtractingUpdate();
    driver->showExtractionReceivedProgress(0.5);
    driver->showReadyToInstallAndRelaunch([](UpdateChoice) {});
    driver->showInstallingUpdate(true, [] {});
    driver->showUpdateInstalledAndRelaunched(false, [] {});
    driver->showUpdateInFocus();
    driver->dismissUpdateInstallation();
    // Called last, so a stage wrongly handed on would show up as an extra name at the end of the
    // list.
    driver->showUserInitiatedUpdateCheck([] {});  // not handed on: no checking window
    EXPECT_EQ(standardStages, (std::vector<std::string>{"permission", "download", "length", "data", "extract",
                                                        "progress", "ready", "installing", "installed", "focus",
                                                        "dismiss"}));
    // The two flags passed above, true for installing and false for installed, have to reach the
    // log unchanged.
    EXPECT_TRUE(log.contains("application terminated: true"));
    EXPECT_TRUE(log.contains("relaunched: false"));
}

TEST_F(UserDriverTest, PackageManagerUpdaterAnswersUserChecksWithWhereUpdatesComeFrom) {
    // The updater uses the fixture's driver and is local to the test body, so it is gone before
    // TearDown() resets the driver.
    PackageManagerUpdater updater(*driver);
    EXPECT_NO_THROW(updater.start());
    updater.checkForUpdatesInBackground();
    // Starting and background checks stay silent. Only a check the user asked for gets an answer,
    // and it arrives as an error prompt without raising the flag.
    EXPECT_TRUE(prompts.posts.empty());
    updater.checkForUpdates();
    ASSERT_EQ(prompts.posts.size(), 1u);
    EXPECT_EQ(prompts.posts[0].name, notifications::showUpdateError);
    EXPECT_EQ(prompts.posts[0].userInfo["error"], PackageManagerUpdater::kManagedByPackageManager);
    EXPECT_FALSE(driver->isShowingUpdaterUI());
}
