#include "Platform/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using ombrel::Date;

TEST(Date, ReadsTheIso8601FormsAndSqliteText) {
    struct Case {
        const char* text;
        double unix;
    };
    const Case cases[] = {
        {"2026-12-16T19:12:47Z", 1797448367},
        {"2026-12-16T19:12:47.250Z", 1797448367.25},
        {"2026-12-16 19:12:47", 1797448367},          // SQLite datetime()
        {"2026-12-16T19:12:47", 1797448367},          // no zone: UTC
        {"2026-12-16T20:12:47+01:00", 1797448367},
        {"2026-12-16T18:12:47-0100", 1797448367},
        {"2001-01-01T00:00:00Z", Date::kReferenceOffset},
        {"2026-12-16", 1797379200},
    };
    for (const auto& c : cases) {
        const auto date = Date::parseIso8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_DOUBLE_EQ(date->unixSeconds(), c.unix) << c.text;
    }
    for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00Z", "2026-12-16T19:12:47Q", "2026-12-16T"}) {
        EXPECT_FALSE(Date::parseIso8601(bad)) << bad;
    }
}

TEST(Date, WritesWholeSecondUtc) {
    const Date date = Date::fromUnixSeconds(1797448367.9);
    EXPECT_EQ(date.toIso8601(), "2026-12-16T19:12:47Z");
    EXPECT_EQ(date.toIso8601Millis(), "2026-12-16T19:12:47.900Z");
    EXPECT_EQ(Date::parseIso8601(date.toIso8601())->toIso8601(), date.toIso8601());
}

TEST(Date, WritesEveryDateAsTheCLibrarysUtcTimeWould) {
    // The C library's own conversion, as the text was made before it had a path of its own.
    const auto library = [](double seconds) {
        const auto t = static_cast<std::time_t>(std::floor(seconds));
        std::tm p{};
        gmtime_r(&t, &p);
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.tm_year + 1900, p.tm_mon + 1,
                      p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
        return std::string(text);
    };
    std::vector<double> seconds = {
        -62135596800.0,  // the first second of year 1
        -62135596800.5,  // before it
        -2208988800.0,   // 1900, not a leap year
        -1.0, -0.5, 0.0, 0.999,
        951782400.0,     // 2000-02-29
        951868799.5,     // its last second
        4107542399.0,    // 2100-02-28T23:59:59, no 29th
        253402300799.9,  // the last second of year 9999
        253402300800.0,  // year 10000
    };
    // Every 37 days and a few hours, from 1890 to 2210, at odd fractions of a second.
    for (double t = -2524521600.0; t < 7605000000.0; t += 37 * 86400.0 + 3 * 3600.0 + 61.37) seconds.push_back(t);
    for (const double t : seconds) EXPECT_EQ(Date::fromUnixSeconds(t).toIso8601(), library(t)) << t;
}

TEST(Date, ReferenceSecondsCountFrom2001) {
    EXPECT_EQ(Date::fromReferenceSeconds(0).toIso8601(), "2001-01-01T00:00:00Z");
    EXPECT_DOUBLE_EQ(Date::fromUnixSeconds(Date::kReferenceOffset + 10).referenceSeconds(), 10);
}

TEST(Date, NowCanBeFixedForTests) {
    Date::setNowProviderForTesting([] { return Date::fromUnixSeconds(42); });
    EXPECT_EQ(Date::now(), Date::fromUnixSeconds(42));
    Date::setNowProviderForTesting({});
    EXPECT_GT(Date::now().unixSeconds(), 1.7e9);
}
