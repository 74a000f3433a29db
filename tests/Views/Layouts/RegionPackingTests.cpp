/*
 * Checks the geometry under the compact layout: the fan built around one topic, the placing of
 * whole topic regions around the origin, and the segment tests for crossings and near misses. Fans
 * and regions are described relative to their own topic centre, and place answers with an offset
 * for each topic id.
 */
#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "Views/Layouts/RegionPacking.h"

using namespace ombrel;
using namespace ombrel::testing;
using RegionPacking::RegionSpec;
using RegionPacking::Segment;

namespace {
// The box is centred on the topic, from -70 to 70 across and -19 to 19 down, and serves as both
// the region's extent and its single obstacle.
RegionSpec topicBoxAlone(int n, double angle) {
    const CanvasRect box{-70, -19, 140, 38};
    return RegionSpec{idOf(n), angle, box, {box}, {}};
}
}  // namespace

// With no roots there is nothing to fan out, yet the region must still cover the topic box so that
// the topic takes up room.
TEST(RegionPacking, FansWithoutRootsAreTheTopicBox) {
    EXPECT_DOUBLE_EQ(RegionPacking::naturalFanRadius({}, 0.3, 1.0), 250.0);
    const auto fan = RegionPacking::localFan({}, 0.3, 250, 1.0);
    EXPECT_TRUE(fan.positions.empty());
    EXPECT_TRUE(fan.segments.empty());
    ASSERT_EQ(fan.boxes.size(), 1u);
    EXPECT_EQ(fan.boxes[0], (CanvasRect{-70, -19, 140, 38}));
    EXPECT_EQ(fan.region, (CanvasRect{-70, -19, 140, 38}));
}

TEST(RegionPacking, PlacesRegionsAtTheWorkedOffsets) {
    EXPECT_TRUE(RegionPacking::place({}).empty());
    struct Case {
        std::vector<RegionSpec> specs;
        std::vector<std::pair<int, Point>> expected;
    };
    // Expected distances are multiples of 16. At 192 on ray 0 the box's near edge is 122 from the
    // origin. In the last case 864 - 704 = 160, so boxes 140 wide keep a gap of 20, and topic 1
    // gets the nearer place although it is listed second.
    const std::vector<Case> cases{
        {{topicBoxAlone(1, -kLayoutPi / 2)}, {{1, {0, -144}}}},
        {{topicBoxAlone(1, 0)}, {{1, {192, 0}}}},
        {{topicBoxAlone(1, 0), topicBoxAlone(2, kLayoutPi)}, {{1, {192, 0}}, {2, {-192, 0}}}},
        // Same ray: the first clears the other's corridor; the second takes its
        // fallback once the search is 512 points past it.
        {{topicBoxAlone(2, 0), topicBoxAlone(1, 0)}, {{1, {704, 0}}, {2, {864, 0}}}},
    };
    for (const auto& c : cases) {
        const auto offsets = RegionPacking::place(c.specs);
        ASSERT_EQ(offsets.size(), c.expected.size());
        for (const auto& [n, p] : c.expected) {
            EXPECT_NEAR(offsets.at(idOf(n)).x, p.x, 1e-6) << n;
            EXPECT_NEAR(offsets.at(idOf(n)).y, p.y, 1e-6) << n;
        }
    }
}

TEST(RegionPacking, SegmentTests) {
    struct Case {
        Segment p, q;
        bool cross;
    };
    // Only a crossing inside both segments counts; the first pair meets at (5, 5).
    const Case cases[] = {
        {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, true},
        {{{0, 0}, {10, 10}}, {{10, 10}, {20, 0}}, false},  // shared end
        {{{0, 0}, {10, 0}}, {{5, 0}, {15, 0}}, false},     // collinear
        {{{0, 0}, {10, 0}}, {{5, 0}, {5, 10}}, false},     // touching
        {{{0, 0}, {1, 1}}, {{5, 5}, {6, 0}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(RegionPacking::segmentsCross(c.p, c.q), c.cross);
    // Besides real hits, a segment passing close by counts too: y = -5 is 5 points above the box
    // and hits, while y = -20 is 20 away and misses.
    const CanvasRect box{0, 0, 100, 100};
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{10, 10}, {20, 20}}, box));   // inside
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{-50, 50}, {150, 50}}, box));  // through
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{-50, -5}, {150, -5}}, box));  // within 8 points
    EXPECT_FALSE(RegionPacking::segmentHitsBox({{-50, -20}, {150, -20}}, box));
}
