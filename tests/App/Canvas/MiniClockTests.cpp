/*
 * Checks the whole-degree angles of the clock hands against times built in the machine's own time
 * zone.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "App/Canvas/MiniClock.h"

using namespace ombrel;

namespace {
Date localTime(int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = 2025 - 1900;
    parts.tm_mon = 5;
    parts.tm_mday = 14;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies, so the requested hour
    // stays the local hour.
    parts.tm_isdst = -1;
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&parts)));
}
}  // namespace

TEST(MiniClock, HandsFollowTheLocalTimeOfDay) {
    struct Case {
        int hour, minute;
        double hourAngle, minuteAngle;
    };
    // Half degrees are dropped: 15:45 gives 3 * 30 + 45 / 2 = 112.5, expected as 112.
    const Case cases[] = {{0, 0, 0, 0}, {12, 0, 0, 0}, {15, 45, 112, 270}, {10, 1, 300, 6}, {10, 59, 329, 354}};
    for (const Case& c : cases) {
        EXPECT_EQ(MiniClock::hourAngle(localTime(c.hour, c.minute)), c.hourAngle) << c.hour << ":" << c.minute;
        EXPECT_EQ(MiniClock::minuteAngle(localTime(c.hour, c.minute)), c.minuteAngle);
    }
    EXPECT_EQ(MiniClock::hourAngle(localTime(9, 30, 5)), MiniClock::hourAngle(localTime(9, 30, 55)));
}
