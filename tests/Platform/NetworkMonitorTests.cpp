#include "Platform/NetworkMonitor.h"

#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ombrel;
using platform::NetworkMonitor;

using NetworkMonitorTest = test::MainSchedulerTest;

TEST_F(NetworkMonitorTest, ReportsReachTheFlagOnTheMainQueueEachOneAnnounced) {
    test::LogCapture log;
    NetworkMonitor monitor;
    EXPECT_TRUE(monitor.isConnected.get()) << "connected until a report says otherwise";
    std::vector<bool> announced;
    monitor.isConnected.changed().connect([&](bool value) { announced.push_back(value); });

    monitor.reportPath(false);
    EXPECT_TRUE(monitor.isConnected.get()) << "the report waits for the main queue";
    scheduler.runUntilIdle();
    EXPECT_FALSE(monitor.isConnected.get());
    monitor.reportPath(false);
    monitor.reportPath(true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(monitor.isConnected.get());
    EXPECT_EQ(announced, (std::vector<bool>{false, false, true}));
}

TEST_F(NetworkMonitorTest, AReportArrivingAfterTheMonitorIsGoneIsOnlyLogged) {
    test::LogCapture log;
    auto monitor = std::make_unique<NetworkMonitor>();
    monitor->reportPath(false);
    monitor.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(log.count("🌐 Network status: Disconnected"), 1u);
}
