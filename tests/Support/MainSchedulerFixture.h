#pragma once

#include "Platform/ManualScheduler.h"

#include <gtest/gtest.h>

namespace ombrel::test {

/// Installs a manual-clock scheduler as the main scheduler for each test.
class MainSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Scheduler::setMain(&scheduler); }
    void TearDown() override {
        scheduler.runUntilIdle();
        platform::Scheduler::setMain(nullptr);
    }
    platform::ManualScheduler scheduler;
};

}  // namespace ombrel::test
