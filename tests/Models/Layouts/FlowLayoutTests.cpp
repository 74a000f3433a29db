/*
 * Checks how items of given sizes are placed left to right and wrapped into rows within a maximum
 * width.
 */
#include "Models/Layouts/FlowLayout.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ombrel;
using flow_layout::Origin;

TEST(FlowLayout, WrapsItemsIntoTopAlignedRows) {
    struct Case {
        const char* name;
        double maxWidth;
        std::vector<flow_layout::ItemSize> items;
        std::vector<Origin> origins;
        double width, height;
    };
    const double unbounded = std::numeric_limits<double>::infinity();
    // The gap is 8 both ways. Three items of 90 need 3 * 90 + 2 * 8 = 286, which just fits; at 285
    // the third starts a new row at 70 + 8 = 78. The returned width is that of the widest row, so
    // an item of 150 under a limit of 100 gives 150.
    const std::vector<Case> cases = {
        {"nothing", 300, {}, {}, 0, 0},
        {"three fit in 286", 286, {{90, 70}, {90, 70}, {90, 70}}, {{0, 0}, {98, 0}, {196, 0}}, 286, 70},
        {"the third wraps in 285", 285, {{90, 70}, {90, 60}, {90, 50}}, {{0, 0}, {98, 0}, {0, 78}}, 188, 128},
        {"a wide item keeps its own row", 100, {{150, 40}, {50, 20}}, {{0, 0}, {0, 48}}, 150, 68},
        {"rows take their tallest item", 200, {{90, 10}, {90, 30}, {90, 5}}, {{0, 0}, {98, 0}, {0, 38}}, 188, 43},
        {"unbounded: one row", unbounded, {{90, 10}, {90, 10}, {90, 10}}, {{0, 0}, {98, 0}, {196, 0}}, 286, 10},
    };
    for (const auto& c : cases) {
        const auto arranged = flow_layout::arrange(c.maxWidth, c.items, 8);
        EXPECT_EQ(arranged.origins, c.origins) << c.name;
        EXPECT_DOUBLE_EQ(arranged.width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(arranged.height, c.height) << c.name;
    }
}
