#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ombrel::platform;

class NotificationCenterTest : public ombrel::test::MainSchedulerTest {
protected:
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameInRegistrationOrderWithUserInfo) {
    std::vector<std::string> seen;
    auto a = center.addObserver("SwitchToMapFromMenu", [&](const Notification& n) {
        seen.push_back("a:" + std::to_string(n.userInfo.at("mapId").get<long long>()));
    });
    auto b = center.addObserver("SwitchToMapFromMenu", [&](const Notification&) { seen.push_back("b"); });
    auto other = center.addObserver("ShowSettings", [&](const Notification&) { seen.push_back("other"); });
    center.post("SwitchToMapFromMenu", {{"mapId", 7}});
    EXPECT_EQ(seen, (std::vector<std::string>{"a:7", "b"}));
}

TEST_F(NotificationCenterTest, TokenEndsTheObservationEvenDuringDelivery) {
    int secondCalls = 0;
    ObserverToken second;
    auto first = center.addObserver("X", [&](const Notification&) { second.reset(); });
    second = center.addObserver("X", [&](const Notification&) { ++secondCalls; });
    center.post("X");
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(center.observerCount("X"), 1u);
    first.reset();
    EXPECT_EQ(center.observerCount("X"), 0u);
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsAreDeliveredOnTheMainThread) {
    bool onMain = false;
    auto token = center.addObserver("FromWorker", [&](const Notification& n) {
        onMain = scheduler.isMainThread();
        EXPECT_EQ(std::any_cast<std::string>(n.object), "payload");
    });
    std::thread([&] { center.post("FromWorker", {}, std::string("payload")); }).join();
    EXPECT_FALSE(onMain);
    ASSERT_TRUE(scheduler.waitForPosted());
    EXPECT_TRUE(onMain);
}
