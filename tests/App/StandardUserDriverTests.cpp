// The update framework's standard answers, which the platform's own driver gives to
// every stage: the system's package manager installs updates.

#include "App/StandardUserDriver.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::app {
namespace {

TEST(StandardUserDriver, DeclinesChecksAndInstallationAndAcknowledgesEverythingElse) {
    StandardUserDriver driver;
    std::optional<bool> automaticChecks;
    driver.showUpdatePermissionRequest([&](bool answer) { automaticChecks = answer; });
    EXPECT_EQ(automaticChecks, false);

    std::optional<update::UpdateChoice> found;
    driver.showUpdateFound({"2.0", "200"}, {}, [&](update::UpdateChoice choice) { found = choice; });
    EXPECT_EQ(found, update::UpdateChoice::dismiss);
    std::optional<update::UpdateChoice> ready;
    driver.showReadyToInstallAndRelaunch([&](update::UpdateChoice choice) { ready = choice; });
    EXPECT_EQ(ready, update::UpdateChoice::dismiss);

    int acknowledged = 0;
    const auto acknowledge = [&] { ++acknowledged; };
    driver.showUpdateNotFound(acknowledge);
    driver.showUpdaterError({"Offline", "net", 1}, acknowledge);
    driver.showUpdateInstalledAndRelaunched(true, acknowledge);
    EXPECT_EQ(acknowledged, 3);

    // Stages that ask nothing back take no callback's turn; a missing callback is no fault.
    int cancelled = 0;
    driver.showUserInitiatedUpdateCheck([&] { ++cancelled; });
    driver.showDownloadInitiated([&] { ++cancelled; });
    driver.showInstallingUpdate(false, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 0);
    driver.showUpdatePermissionRequest(nullptr);
    driver.showUpdateFound({}, {}, nullptr);
    driver.showUpdateNotFound(nullptr);
    driver.showUpdaterError({}, nullptr);
    driver.showReadyToInstallAndRelaunch(nullptr);
    driver.showUpdateInstalledAndRelaunched(false, nullptr);
}

}  // namespace
}  // namespace ombrel::app
