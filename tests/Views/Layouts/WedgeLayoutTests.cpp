/*
 * Checks the wedge layout, which spreads nodes over an angular range around an apex. Supports say
 * how far a box reaches along or across a ray, slots turn that into the angle a box needs at a
 * given radius, and demands and block measures build on slots. The placing tests then read back
 * angles and distances from the apex to check order, centring and rows.
 */
#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "Views/Layouts/WedgeLayout.h"

using namespace ombrel;
using namespace ombrel::testing;
using WedgeLayout::Node;

namespace {
// The default is a childless 140 by 38 box, so its half sizes 70 and 19 are the supports expected
// below.
Node box(int n, double w = 140, double h = 38) { return Node{idOf(n), w, h, {}, false}; }
}  // namespace

TEST(WedgeLayout, SupportsAndSlotsMatchTheWorkedNumbers) {
    const Node b = box(1);
    EXPECT_NEAR(WedgeLayout::maxRadialSupport(b, 0.0, 0.0), 70.0, 1e-9);
    EXPECT_NEAR(WedgeLayout::maxRadialSupport(b, kLayoutPi / 2, 0.0), 19.0, 1e-9);
    EXPECT_NEAR(WedgeLayout::maxTangentialSupport(b, 0.0, 0.0), 19.0, 1e-9);

    struct Case {
        double ray;
        double slot;
    };
    // On the vertical ray the long side lies across the ray, and the slot uses the half diagonal:
    // 70² + 19² = 5261, twice its root plus 12 is about 157, and over radius 200 that is 0.785. On
    // ray 0, 0.378177 × 200 = 75.64; less 12 and halved it is 31.82, which is 19·cos(0.189) +
    // 70·sin(0.189), the support at the edge of the slot itself.
    for (const Case c : {Case{kLayoutPi / 2, (2 * std::sqrt(5261.0) + 12) / 200}, Case{0.0, 0.378177}})
        EXPECT_NEAR(WedgeLayout::rowSlots(std::vector<Node>{b}, c.ray, 200)[0], c.slot, 1e-6) << c.ray;

    const std::vector<Node> three{box(1), box(2), box(3)};
    const auto slots = WedgeLayout::rowSlots(three, 0.0, 200);
    ASSERT_EQ(slots.size(), 3u);
    // The outer boxes sit off the ray, where their long side turns towards the row, so they need
    // more angle than the middle one. The total is the plain sum, 2 × 0.732375 + 0.378177, and the
    // packed measure comes out smaller.
    EXPECT_NEAR(slots[0], 0.732375, 1e-6);
    EXPECT_NEAR(slots[1], 0.378177, 1e-6);
    EXPECT_NEAR(slots[2], 0.732375, 1e-6);
    const auto m = WedgeLayout::measureLeafBlock(three, 0.0, 200);
    EXPECT_NEAR(m.total, 1.842926, 1e-6);
    EXPECT_NEAR(m.widest, 0.732375, 1e-6);
    EXPECT_NEAR(m.packed, 1.412910, 1e-6);
    EXPECT_TRUE(WedgeLayout::rowSlots(std::vector<Node>{}, 0.0, 200).empty());
}

TEST(WedgeLayout, DemandIsNeverBelowTheOwnSlot) {
    Node leaf = box(1);
    const double own = WedgeLayout::rowSlots(std::vector<Node>{leaf}, 0.3, 300)[0];
    // The radius comes before the ray here, the reverse of rowSlots.
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(leaf, 300, 0.3), own);
    leaf.isContainer = true;  // a flagged container without children is still its slot
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(leaf, 300, 0.3), own);
    // The 10 by 10 child needs far less angle than its 600 by 300 parent, so the parent's own slot
    // decides.
    Node parent = box(2, 600, 300);
    parent.children = {box(3, 10, 10)};
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(parent, 300, 0.3),
                     WedgeLayout::rowSlots(std::vector<Node>{parent}, 0.3, 300)[0]);
}

TEST(WedgeLayout, PlacesLeavesInOneCentredRowOrInRows) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    WedgeLayout::place({}, parent, 0, 0, 3, {0, 0}, positions);
    EXPECT_TRUE(positions.empty());

    const std::vector<Node> three{box(1), box(2), box(3)};
    WedgeLayout::place(three, parent, 300, 1.0, 3.0, {500, 400}, positions);
    ASSERT_EQ(positions.size(), 3u);
    const Point apex{500, 400};
    const double r = std::hypot(positions[idOf(2)].x - 500, positions[idOf(2)].y - 400);
    // One shared radius for all three shows that they form a single row; the checks after it show
    // that angles rise in list order.
    for (int n : {1, 2, 3}) EXPECT_NEAR(std::hypot(positions[idOf(n)].x - 500, positions[idOf(n)].y - 400), r, 1e-9);
    EXPECT_LT(angleOf(positions[idOf(1)], apex), angleOf(positions[idOf(2)], apex));
    EXPECT_LT(angleOf(positions[idOf(2)], apex), angleOf(positions[idOf(3)], apex));
    // The tolerance is wide because slots depend on direction: around ray 1.0 the two outer boxes
    // need different angles, so their midpoint is not exactly on the ray.
    EXPECT_NEAR((angleOf(positions[idOf(1)], apex) + angleOf(positions[idOf(3)], apex)) / 2, 1.0, 0.05);

    // A narrow wedge: several rows, each further out.
    std::vector<Node> many;
    // One such box takes about 0.38 radians on ray 0 at radius 200, so nine cannot share a wedge
    // of 0.8 there and have to spill outwards.
    for (int n = 1; n <= 9; ++n) many.push_back(box(n));
    positions.clear();
    WedgeLayout::place(many, parent, 0, 0.0, 0.8, {0, 0}, positions);
    ASSERT_EQ(positions.size(), 9u);
    const double first = std::hypot(positions[idOf(1)].x, positions[idOf(1)].y);
    const double last = std::hypot(positions[idOf(9)].x, positions[idOf(9)].y);
    EXPECT_GT(last, first + 30);
}

TEST(WedgeLayout, ContainersShareTheWedgeAndAreCentred) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    Node container = box(1);
    container.children = {box(2)};
    // A single container with a single child has nothing to share the wedge with, so both end up
    // on the ray 0.5.
    WedgeLayout::place({container}, parent, 0, 0.5, 3.0, {0, 0}, positions);
    EXPECT_NEAR(angleOf(positions[idOf(1)], {0, 0}), 0.5, 1e-9);
    EXPECT_NEAR(angleOf(positions[idOf(2)], {0, 0}), 0.5, 1e-6);
}

// A leaf wider than the whole wedge used to push the squeeze factor below zero:
// the container got a negative angle and the leaf row slid off the wedge centre.
TEST(WedgeLayout, ALeafWiderThanTheWedgeLeavesContainersNothingButNeverLessThanNothing) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    Node container = box(1);
    container.children = {box(2)};
    const Node wide = box(3, 900, 900);
    WedgeLayout::place({container, wide}, parent, 0, 0.0, 0.2, {0, 0}, positions);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_NEAR(angleOf(positions[idOf(3)], {0, 0}), 0.0, 1e-9);
    for (const auto& [id, p] : positions) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // The squeezed container sits at the edge of the leaf span, its child on its ray.
    EXPECT_NEAR(angleOf(positions[idOf(2)], {0, 0}), angleOf(positions[idOf(1)], {0, 0}), 1e-9);
    // The leaf keeps the wedge centre at 0, so the container, listed before it, has to land on the
    // negative side.
    EXPECT_LT(angleOf(positions[idOf(1)], {0, 0}), 0.0);
}
