/*
 * Checks that asking to switch maps only posts a notification with the wanted id, while the
 * current id and the map list wait for update(). The fixture's scheduler is run until idle before
 * the posted requests are checked.
 */
#include "Models/MapMenuState.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;

class MapMenuStateTest : public ombrel::test::MainSchedulerTest {};

TEST_F(MapMenuStateTest, SwitchAsksTheAppAndLeavesTheCurrentIdToTheUpdate) {
    MapMenuState state;
    Map work;
    work.id = 2;
    work.name = "Work";
    std::vector<std::int64_t> asked;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MapMenuState::kSwitchToMapNotification,
        [&](const platform::Notification& n) { asked.push_back(n.userInfo.at("mapId").get<std::int64_t>()); });
    int changes = 0;
    state.currentMapId.changed().connect([&](const std::int64_t&) { ++changes; });

    // Map 1 is already the current one, as the check after the next request confirms, so no
    // request goes out.
    state.switchToMap(1);
    scheduler.runUntilIdle();
    EXPECT_TRUE(asked.empty());

    state.switchToMap(2);
    scheduler.runUntilIdle();
    EXPECT_EQ(asked, std::vector<std::int64_t>{2});
    EXPECT_EQ(state.currentMapId.get(), 1);
    EXPECT_EQ(changes, 0);

    state.update({work}, 2);
    EXPECT_EQ(state.currentMapId.get(), 2);
    EXPECT_EQ(state.maps.get().size(), 1u);
    EXPECT_EQ(&MapMenuState::shared(), &MapMenuState::shared());
}
