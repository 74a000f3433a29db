/*
 * Checks the geometry of a wheel of angle slots, the distances between colours, and the opacity
 * and scale that fall with rank. The list from angleSlots also feeds the neighbour test, and its
 * order matters as much as its angles: ties and neighbour counts go by position in the list.
 * Angles are in radians and are converted to degrees for the slot table.
 */
#include "Models/GraphPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ombrel::placement {
namespace {

// Rounding to a millionth of a degree removes the conversion error, so the lists can be compared
// with exact equality.
std::vector<double> degrees(const std::vector<double>& radians) {
    std::vector<double> out;
    for (double r : radians) out.push_back(std::round(r * 180.0 / kPi * 1e6) / 1e6);
    return out;
}

TEST(GraphPlacement, AngleSlotsAreListedFarthestFirst) {
    struct Case {
        int count;
        std::vector<double> expectedDegrees;
    };
    // Counts 0 and 1 both give the single slot at 45. Otherwise the slots lie 360 / count apart:
    // with 4 the step is 90, and -135, opposite the first slot, comes second.
    const Case cases[] = {
        {0, {45}},
        {1, {45}},
        {2, {45, -135}},
        {3, {45, -75, 165}},
        {4, {45, -135, 135, -45}},
        {8, {45, -135, 135, -45, 90, 180, -90, 0}},
        {12, {45, -135, 135, -45, -165, -105, 15, 105, 75, 165, -75, -15}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(degrees(angleSlots(c.count)), c.expectedDegrees) << "count " << c.count;
    }
}

TEST(GraphPlacement, SlotAtHalfTurnIsPlusPi) {
    const auto slots = angleSlots(8);
    EXPECT_DOUBLE_EQ(slots[5], kPi);
}

TEST(GraphPlacement, CapIsClampedToEightToTwelve) {
    EXPECT_EQ(clampedTopicCap(0), 8);
    EXPECT_EQ(clampedTopicCap(10), 10);
    EXPECT_EQ(clampedTopicCap(99), 12);
}

TEST(GraphPlacement, AngularDistanceWrapsAroundTheCircle) {
    struct Case {
        double a, b, distance;
    };
    // The last rows are a stored 0..2π angle against a wheel slot in -π..π, and angles
    // whole turns apart: the distance is the short way round, never negative.
    const Case cases[] = {
        {kPi - 0.1, -kPi + 0.1, 0.2},
        {0.0, kPi, kPi},
        {0.3, 0.3, 0.0},
        {1.9 * kPi, -0.8 * kPi, 0.7 * kPi},
        {2.0 * kPi - 0.05, -kPi + 0.05, kPi - 0.1},
        {0.2, 0.2 + 4.0 * kPi, 0.0},
        {-3.0 * kPi, 0.5 * kPi, 0.5 * kPi},
    };
    // Checked both ways round because the distance must be symmetric. 1.9π and -0.8π differ by
    // 2.7π; dropping a whole turn leaves 0.7π.
    for (const Case& c : cases) {
        EXPECT_NEAR(angularDistance(c.a, c.b), c.distance, 1e-9) << c.a << " to " << c.b;
        EXPECT_NEAR(angularDistance(c.b, c.a), c.distance, 1e-9) << c.b << " to " << c.a;
    }
}

TEST(GraphPlacement, NearestSlotPrefersEarlierOnTie) {
    const std::vector<double> slots{1.0, 2.0, 0.5};
    EXPECT_EQ(nearestSlotIndex(1.5, slots), 0);
    EXPECT_EQ(nearestSlotIndex(0.6, slots), 2);
    EXPECT_EQ(nearestSlotIndex(0.6, std::vector<double>{}), -1);
}

TEST(GraphPlacement, CountsFreeListNeighbours) {
    // Neighbours are adjacent places in this list, wrapping at its ends, and not adjacent angles:
    // 135° has -135° and -45° beside it.
    const auto slots = angleSlots(8);  // 45, -135, 135, -45, 90, 180, -90, 0
    const std::vector<double> empty{slots[1], slots[3]};
    EXPECT_EQ(countEmptyNeighbors(slots[2], empty, slots), 2);
    EXPECT_EQ(countEmptyNeighbors(slots[2] + 0.05, empty, slots), 2);  // within tolerance
    EXPECT_EQ(countEmptyNeighbors(slots[2] + 0.1, empty, slots), 0);   // not a listed slot
    EXPECT_EQ(countEmptyNeighbors(slots[0], empty, slots), 1);         // neighbours: 0° (last) and -135°
    EXPECT_EQ(countEmptyNeighbors(slots[0], empty, std::vector<double>{}), 0);
    // With two slots, the other one is both the previous and the next neighbour, so it counts
    // twice.
    const std::vector<double> two{0.0, 3.0};
    EXPECT_EQ(countEmptyNeighbors(0.0, std::vector<double>{3.0}, two), 2);
}

TEST(GraphPlacement, ColorDistances) {
    const std::vector<double> black{0, 0, 0, 1}, white{1, 1, 1, 1}, grey{0.5, 1};
    EXPECT_NEAR(colorDistance(black, white), std::sqrt(3.0), 1e-12);
    EXPECT_EQ(colorDistance(white, white), 0.0);
    EXPECT_EQ(colorDistance(grey, white), 0.0);

    std::vector<std::vector<double>> palette(12, std::vector<double>{0, 0, 0, 1});
    palette[3] = {1, 0, 0, 1};
    // Entry 3 is red, so white is sqrt(0 + 1 + 1) away; index 99 lies past the twelve entries and
    // does not change that.
    const std::vector<int> indices{3, 99};
    EXPECT_NEAR(minColorDistanceToNeighbors(white, indices, palette), std::sqrt(2.0), 1e-12);
    EXPECT_EQ(minColorDistanceToNeighbors(white, std::vector<int>{}, palette),
              std::numeric_limits<double>::infinity());
}

TEST(GraphPlacement, AgingValuesFollowTheCap) {
    // With a cap of 10 the values fall evenly over ranks 0 to 9: opacity is 1 - 0.875 * rank / 9
    // and scale is 1 - 0.5 * rank / 9. The tables hold four decimals, hence the tolerance of 5e-5.
    // Ranks past the last stay at 0.125 and 0.5.
    const double opacities[] = {1, 0.9028, 0.8056, 0.7083, 0.6111, 0.5139, 0.4167, 0.3194, 0.2222, 0.125};
    const double scales[] = {1, 0.9444, 0.8889, 0.8333, 0.7778, 0.7222, 0.6667, 0.6111, 0.5556, 0.5};
    for (int rank = 0; rank < 10; ++rank) {
        EXPECT_NEAR(agingOpacity(rank, 10), opacities[rank], 5e-5) << rank;
        EXPECT_NEAR(agingScale(rank, 10), scales[rank], 5e-5) << rank;
    }
    EXPECT_EQ(agingOpacity(25, 10), 0.125);
    EXPECT_EQ(agingScale(25, 10), 0.5);
}

}  // namespace
}  // namespace ombrel::placement
