/*
 * Checks the order in which page items are sent off by their position on screen, and how answers
 * listed by dispatch position are put back under their page indexes.
 */
#include "Services/Translation/TranslationOrdering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ombrel::translation;

TEST(TranslationOrdering, VisibleFirstThenBelowThenAboveThenUnplaced) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // An item is an index and a top. With height 800, tops 20 and 500 are in view, 1200 is
        // below, and -10 comes before -300 because it is nearer, which gives 1, 0, 5, 4, 2; the
        // item without a top closes the list.
        std::vector<ordering::Item> items;
        double viewport;
        std::vector<int> expected;
    } cases[] = {
        {"the bands", {{0, 500}, {1, 20}, {2, -300}, {3, std::nullopt}, {4, -10}, {5, 1200}}, 800, {1, 0, 5, 4, 2, 3}},
        {"ties keep input order", {{7, 100}, {3, 100}, {9, 100}}, 800, {7, 3, 9}},
        {"non-finite tops are unplaced", {{0, inf}, {1, 5}, {2, nan}, {3, std::nullopt}}, 800, {1, 0, 2, 3}},
        {"a top at the viewport height is below", {{0, 800}, {1, 799}}, 800, {1, 0}},
        {"a top of 0 is in view", {{0, 900}, {1, 0}}, 800, {1, 0}},
        {"no viewport: nothing is in view", {{0, 0}, {1, -5}}, 0, {0, 1}},
        {"repeated indexes stay", {{2, 1}, {2, 2}}, 800, {2, 2}},
        {"empty", {}, 800, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ordering::order(c.items, c.viewport), c.expected) << c.name;
}

TEST(TranslationOrdering, MapsDispatchPositionsBackToThePage) {
    const std::vector<int> order = {4, 1, 3};
    EXPECT_EQ(ordering::dePermute({"d", "a", "c"}, order), (std::map<int, std::string>{{1, "a"}, {3, "c"}, {4, "d"}}));
    // An order of two entries takes the first two answers; the rest have no index and are dropped.
    EXPECT_EQ(ordering::dePermute({"d", "a", "c", "extra"}, {4, 1}), (std::map<int, std::string>{{1, "a"}, {4, "d"}}));
    EXPECT_EQ(ordering::dePermute({"x", "y"}, {2, 2}), (std::map<int, std::string>{{2, "y"}})) << "the later wins";
    // Position 0 holds index 4 and position 2 holds index 3; 3 and -1 lie outside the three
    // entries, so their texts are left out.
    EXPECT_EQ(ordering::remapProgress({{0, "d"}, {2, "c"}, {3, "lost"}, {-1, "lost"}}, order),
              (std::map<int, std::string>{{3, "c"}, {4, "d"}}));
}
