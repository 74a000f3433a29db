#include "Platform/Date.h"

#include <gtest/gtest.h>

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
