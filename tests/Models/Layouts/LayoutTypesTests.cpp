/*
 * Tests the building blocks that the layouts share: slices of the circle by topic weight, the seed
 * derived from an id, and the comparison and bounding of positions. The expected slice numbers are
 * worked from weights by hand, with the first slice starting straight up at −π/2.
 */
#include <gtest/gtest.h>

#include "LayoutFixtures.h"

using namespace ombrel;
using namespace ombrel::testing;

TEST(RadialTopicPlacement, SlicesFollowWeightsClockwiseFromStraightUp) {
    EXPECT_TRUE(RadialTopicPlacement::sliceAngles({}, nullptr).empty());

    TopicBuilder alone(1);
    auto one = tuplesOf({alone});
    auto slices = RadialTopicPlacement::sliceAngles(one.tuples(), nullptr);
    EXPECT_NEAR(slices[idOf(1)].width, kLayoutTwoPi, 1e-12);
    // The only slice starts at −π/2 and is 2π wide, so its middle is −π/2 + π = π/2, straight
    // down.
    EXPECT_NEAR(slices[idOf(1)].center, kLayoutPi / 2, 1e-12);

    // Weights √(3+1) = 2 and 1: widths 4π/3 and 2π/3; deleted nodes add nothing.
    TopicBuilder busy(2, 1.0), idle(1, 1.0);
    busy.site(10);
    busy.site(11);
    busy.site(12);
    busy.site(13).deletedAt = Date::fromUnixSeconds(5);
    idle.subtopic(20).deletedAt = Date::fromUnixSeconds(5);
    auto two = tuplesOf({busy, idle});
    // The default weights 2 and 1 add up to 3, so the topics get two thirds and one third of the
    // circle.
    slices = RadialTopicPlacement::sliceAngles(two.tuples(), nullptr);
    EXPECT_NEAR(slices[idOf(2)].width, 4 * kLayoutPi / 3, 1e-12);
    EXPECT_NEAR(slices[idOf(1)].width, 2 * kLayoutPi / 3, 1e-12);
    // Equal angles: the id that sorts first starts at −π/2.
    EXPECT_NEAR(slices[idOf(1)].center, -kLayoutPi / 2 + kLayoutPi / 3, 1e-12);

    // Explicit weights below a total of 1 cover only part of the circle; a missing
    // topic falls back to its default weight.
    std::unordered_map<Uuid, double> weights{{idOf(1), 0.25}, {idOf(2), 0.25}};
    slices = RadialTopicPlacement::sliceAngles(two.tuples(), &weights);
    // A total of 0.5 is not stretched to fill the circle: 0.25 of 2π is π/2. Topic 1 covers −π/2
    // to 0 and topic 2 follows from 0 to π/2, with its middle at π/4.
    EXPECT_NEAR(slices[idOf(1)].width, kLayoutPi / 2, 1e-12);
    EXPECT_NEAR(slices[idOf(2)].center, kLayoutPi / 4 + 0.0, 1e-12);
    weights.erase(idOf(2));
    slices = RadialTopicPlacement::sliceAngles(two.tuples(), &weights);
    // Topic 2 is back at its default weight 2, and the total of 2.25 is above 1, so the shares are
    // now divided by it.
    EXPECT_NEAR(slices[idOf(2)].width, 2.0 * kLayoutTwoPi / 2.25, 1e-12);
}

TEST(LayoutTypes, StableSeedXorsTheHalves) {
    EXPECT_EQ(stableSeed(Uuid{}), 0u);
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = 1;
    // The last byte is the lowest one of its half, so a 1 there gives the seed 1.
    EXPECT_EQ(stableSeed(Uuid::fromBytes(bytes)), 1u);
    // Fills both halves with the same bytes, overwriting the 1 above; equal halves cancel out
    // under XOR.
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(i + 8)] = 0x3C;
    EXPECT_EQ(stableSeed(Uuid::fromBytes(bytes)), 0u);
}

TEST(LayoutTypes, GlobalPositionsCompareExactlyAndBoxesSkipEmpty) {
    GlobalPositions a, b;
    a.pagePositions[idOf(1)] = {1.0, 2.0};
    b.pagePositions[idOf(1)] = {1.0, 2.0 + 1e-12};
    EXPECT_NE(a, b);
    EXPECT_TRUE(BoundingBox{}.isEmpty());
    EXPECT_TRUE(BoundingBox::containing({}).isEmpty());
    // The empty box must leave the union alone; were it taken as a point at the origin, the result
    // would stretch to (0, 0). A single position gives a box whose corners coincide.
    const BoundingBox box = BoundingBox::containing(a.pagePositions).united(BoundingBox{});
    EXPECT_EQ(box, (BoundingBox{1.0, 2.0, 1.0, 2.0}));
}
