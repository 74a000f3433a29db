#include "Database/WholeSeconds.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;

// The tables that keep dates as whole seconds (conversations, agent pages, topic
// summaries) all cut a date the same way: toward zero, before 1970 too.
TEST(WholeSeconds, CutsADateTowardZeroAndReadsItBack) {
    struct Case {
        double unixSeconds;
        long long stored;
    };
    const Case cases[] = {{1700000000.0, 1700000000}, {1700000000.999, 1700000000}, {0.5, 0},
                          {-0.5, 0},                  {-86400.75, -86400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unixSeconds);
        const Date date = Date::fromUnixSeconds(c.unixSeconds);
        EXPECT_EQ(wholeSeconds(date), c.stored);
        EXPECT_EQ(wholeSeconds(std::optional<Date>(date)), std::optional<long long>(c.stored));
        EXPECT_EQ(fromWholeSeconds(c.stored).unixSeconds(), static_cast<double>(c.stored));
    }
    EXPECT_EQ(wholeSeconds(std::optional<Date>()), std::nullopt);
}
