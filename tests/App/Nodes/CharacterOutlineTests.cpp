/*
 * Checks the geometry of node outlines and of the ribbons drawn between nodes, by point counts, a
 * few exact points and comparisons between calls. For outlines, build makes a shape for a box size
 * and intensity, while shape first quantises the intensity and then applies scale and origin, so
 * the tests can express one through the other. For ribbons, one RibbonSpec feeds both outline and
 * accent, and its seed fixes the bend and the texture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/Nodes/BranchRibbon.h"
#include "App/Nodes/CharacterOutline.h"
#include "Models/BranchStyle.h"
#include "Models/NodeCharacter.h"
#include "Platform/CanvasRect.h"

using namespace ombrel;

TEST(CharacterOutline, WalkCountsAndDegenerateBoxes) {
    // Asking for no samples gives an empty walk rather than a failure.
    EXPECT_TRUE(CharacterOutline::roundedRectWalk({0, 0, 10, 10}, 10, 0).empty());
    const auto walk = CharacterOutline::roundedRectWalk({0, 0, 140, 110}, 10, 52);
    ASSERT_EQ(walk.size(), 52u);
    EXPECT_EQ(walk[0].p, (Point{10, 0}));  // left end of the top edge
    // The normals point out of the box, and y grows downwards, so the top edge has a negative y.
    EXPECT_EQ(walk[0].n, (Point{0, -1}));
    // A zero-width box still gets every sample, on a radius of 0.5.
    const auto flat = CharacterOutline::roundedRectWalk({0, 0, 0, 40}, 10, 52);
    EXPECT_EQ(flat.size(), 52u);
    for (const auto& s : flat) EXPECT_LE(std::abs(s.p.x), 0.5 + 1e-9);
}

TEST(CharacterOutline, ShapesPerCharacter) {
    // The two counts are points in the fill path and separate stroke paths. The last two fields
    // are a half-open range of stroke indices: 4 to 8 means strokes 4, 5, 6 and 7, and 0 to 0
    // means there is no second pass.
    struct Case {
        NodeCharacter c;
        std::size_t fill, strokes;
        std::size_t secondBegin, secondEnd;
    };
    const Case cases[] = {{NodeCharacter::plain, 52, 1, 0, 0},
                          {NodeCharacter::spiky, 52, 1, 0, 0},
                          {NodeCharacter::wavy, 160, 1, 0, 0},
                          {NodeCharacter::cloud, 220, 1, 0, 0},
                          {NodeCharacter::sketchy, 4, 8, 4, 8}};
    for (const Case& c : cases) {
        const auto s = CharacterOutline::build(c.c, 140, 110, 1.0);
        EXPECT_EQ(s.fillPath.size(), c.fill) << rawValue(c.c);
        EXPECT_EQ(s.strokePaths.size(), c.strokes) << rawValue(c.c);
        EXPECT_EQ(s.secondPassBegin, c.secondBegin);
        EXPECT_EQ(s.secondPassEnd, c.secondEnd);
    }
    // At intensity 0 the characters fall back to the rounded rectangle.
    const auto plain = CharacterOutline::build(NodeCharacter::plain, 140, 110, 0);
    // Whole shapes can be compared because plain and spiky both use 52 samples.
    EXPECT_EQ(CharacterOutline::build(NodeCharacter::spiky, 140, 110, 0), plain);
    // Cloud keeps its own 220 samples even when flat, so it cannot equal the 52-point plain shape
    // and only its size is checked.
    EXPECT_EQ(CharacterOutline::build(NodeCharacter::cloud, 140, 110, 0).fillPath.size(), 220u);
    const auto sketch = CharacterOutline::build(NodeCharacter::sketchy, 140, 110, 0);
    // Strokes e and e + 4 are the two passes over the same edge; without intensity they coincide.
    for (int e = 0; e < 4; ++e) EXPECT_EQ(sketch.strokePaths[e], sketch.strokePaths[e + 4]);
    EXPECT_EQ(sketch.strokePaths[0].front(), (Point{0, 0}));
    EXPECT_EQ(sketch.strokePaths[0].back(), (Point{140, 0}));
    // Spiky pushes every second sample 7 × intensity outward.
    const auto spiky = CharacterOutline::build(NodeCharacter::spiky, 140, 110, 1);
    EXPECT_EQ(spiky.fillPath[0], plain.fillPath[0]);
    // Sample 1 still lies on the top edge, where outward is up, so the push lowers y by 7. Sample
    // 0 is not moved.
    EXPECT_NEAR(spiky.fillPath[1].y, plain.fillPath[1].y - 7, 1e-9);
}

TEST(CharacterOutline, OutlineDependsOnlyOnTheQuantisedLevel) {
    // 0.5 and 0.6 share level 4: whichever is asked first, both get the level's outline.
    const CanvasRect box{0, 0, 137, 91};
    // With seven steps, 0.6 × 7 = 4.2 and 0.5 × 7 = 3.5 both round to 4, so the intensity really
    // used is 4/7, as the build call below spells out.
    const auto late = CharacterOutline::shape(NodeCharacter::cloud, box, 1, 0.6);
    const auto early = CharacterOutline::shape(NodeCharacter::cloud, box, 1, 0.5);
    EXPECT_EQ(late, early);
    EXPECT_EQ(late, CharacterOutline::build(NodeCharacter::cloud, 137, 91, 4.0 / 7.0));
    // Another box size asked in the other order gives the same answer.
    const CanvasRect other{0, 0, 139, 93};
    const auto a = CharacterOutline::shape(NodeCharacter::spiky, other, 1, 0.5);
    const auto b = CharacterOutline::shape(NodeCharacter::spiky, other, 1, 0.6);
    EXPECT_EQ(a, b);
}

TEST(CharacterOutline, ScaleOriginAndNonFiniteSizes) {
    const auto atOrigin = CharacterOutline::shape(NodeCharacter::wavy, {0, 0, 140, 110}, 1, 1);
    const auto moved = CharacterOutline::shape(NodeCharacter::wavy, {50, 20, 140, 110}, 1, 1);
    ASSERT_EQ(atOrigin.fillPath.size(), moved.fillPath.size());
    // The two boxes differ only in origin, so a point of the same index must be shifted by exactly
    // that origin.
    EXPECT_NEAR(moved.fillPath[7].x, atOrigin.fillPath[7].x + 50, 1e-9);
    EXPECT_NEAR(moved.fillPath[7].y, atOrigin.fillPath[7].y + 20, 1e-9);
    // Scale 0.01 is taken as 0.05: a 7 × 5.5 box is a 140 × 110 outline at 0.05.
    const auto tiny = CharacterOutline::shape(NodeCharacter::plain, {0, 0, 7, 5.5}, 0.01, 1);
    const auto unit = CharacterOutline::shape(NodeCharacter::plain, {0, 0, 140, 110}, 1, 1);
    EXPECT_EQ(tiny, CharacterOutline::transformed(unit, 0.05, 0, 0));
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // One bad value is enough, whether it is in the size or in the origin.
    const CanvasRect bad[] = {{0, 0, inf, 10}, {0, 0, 10, nan}, {nan, 0, 10, 10}};
    for (const auto& r : bad) EXPECT_TRUE(CharacterOutline::shape(NodeCharacter::cloud, r, 1, 1).fillPath.empty());
    EXPECT_TRUE(CharacterOutline::shape(NodeCharacter::cloud, {0, 0, 10, 10}, nan, 1).fillPath.empty());
    // Unlike a NaN scale, a NaN intensity still leaves an outline to draw.
    EXPECT_FALSE(CharacterOutline::shape(NodeCharacter::cloud, {0, 0, 10, 10}, 1, nan).fillPath.empty());
    // Being finite is what counts, not being reasonable: a width of 1e300 still gives a shape.
    EXPECT_FALSE(CharacterOutline::shape(NodeCharacter::cloud, {0, 0, 1e300, 10}, 1, 1).fillPath.empty());
}

TEST(BranchRibbon, StubEdgesSamplesAndEmptyRibbons) {
    const double pi = std::acos(-1.0);
    struct Case {
        double angle;
        StubEdge edge;
    };
    // Angles grow from trailing towards bottom because y points down. The last two cases lie
    // exactly on diagonals: π/4 goes to bottom and 7π/4, the same direction as -π/4, goes to
    // trailing. Angles above π are accepted too.
    const Case cases[] = {{0, StubEdge::trailing},      {pi / 2, StubEdge::bottom},
                          {pi, StubEdge::leading},       {-pi / 2, StubEdge::top},
                          {pi / 4, StubEdge::bottom},    {7 * pi / 4, StubEdge::trailing}};
    for (const Case& c : cases) EXPECT_EQ(stubEdgeFromAngle(c.angle), c.edge) << c.angle;
    EXPECT_EQ(BranchRibbon::adaptiveSamples({0, 0}, {100, 0}, std::nullopt), 8);
    EXPECT_EQ(BranchRibbon::adaptiveSamples({0, 0}, {1000, 0}, std::nullopt), 48);
    // Crinkle doubles the count for the same edge, from 48 to 96.
    EXPECT_EQ(BranchRibbon::adaptiveSamples({0, 0}, {1000, 0}, BranchStyle::crinkle), 96);
    // A NaN length must still give a usable count, here the same 8 as for the 100-long edge.
    EXPECT_EQ(BranchRibbon::adaptiveSamples({0, 0}, {std::nan(""), 0}, std::nullopt), 8);

    // An edge only half a unit long gets neither a body nor dots.
    RibbonSpec shortEdge{{0, 0}, {0.5, 0}, 4, 2, 7, false, 1, BranchStyle::dotty};
    EXPECT_TRUE(BranchRibbon::outline(shortEdge).empty());
    EXPECT_TRUE(BranchRibbon::accent(shortEdge).empty());
    RibbonSpec crinkle{{0, 0}, {300, 0}, 4, 2, 7, false, 1, BranchStyle::crinkle};
    // Two sides of 97 points each, since 96 segments have 97 ends.
    EXPECT_EQ(BranchRibbon::outline(crinkle).size(), 2u * 97);
    EXPECT_TRUE(BranchRibbon::accent(crinkle).empty());
}

TEST(BranchRibbon, SeedFixesBendAndTexture) {
    RibbonSpec ribbonShape{{0, 0}, {200, 0}, 6, 3, 42, false, 1, BranchStyle::furry};
    // The same spec must give identical points each time, or the texture would change from one
    // drawing to the next.
    EXPECT_EQ(BranchRibbon::outline(ribbonShape), BranchRibbon::outline(ribbonShape));
    EXPECT_EQ(BranchRibbon::accent(ribbonShape), BranchRibbon::accent(ribbonShape));
    // The bend goes to one side or the other by the top bit of seed × golden ratio.
    auto midY = [](std::uint64_t seed) {
        RibbonSpec s{{0, 0}, {200, 0}, 6, 3, seed, false, 1, std::nullopt};
        const auto pts = BranchRibbon::outline(s);
        const std::size_t half = pts.size() / 2;
        // The outline runs along one side and back along the other, so points k and size - 1 - k
        // face each other. With 194 points, half is 97 and the pair is 48 and 145. Averaging them
        // cancels the width and leaves the centre line, whose sign tells the side of the bend
        // because the edge itself lies on y = 0.
        return (pts[half / 2].y + pts[pts.size() - 1 - half / 2].y) / 2;
    };
    int positive = 0, negative = 0;
    // Only asks that both sides occur among the seeds 1 to 39, not that they are evenly shared.
    for (std::uint64_t seed = 1; seed < 40; ++seed) (midY(seed) > 0 ? positive : negative)++;
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 0);
    // A short stripy edge still has its one stripe; fur never starts at the very ends.
    RibbonSpec stripy{{0, 0}, {10, 0}, 6, 6, 3, false, 1, BranchStyle::stripy};
    EXPECT_EQ(BranchRibbon::accent(stripy).size(), 1u);
    for (const auto& tuft : BranchRibbon::accent(ribbonShape)) {
        ASSERT_EQ(tuft.size(), 3u);
        // The first two points of the three are taken as the tuft's base, and their middle as its
        // place along the edge. On this 200-long edge it must fall between 4 and 199.
        const double rootX = (tuft[0].x + tuft[1].x) / 2;
        EXPECT_GT(rootX, 200 * 0.02);
        EXPECT_LT(rootX, 200 * 0.995);
    }
    RibbonSpec dotty{{0, 0}, {200, 50}, 8, 5, 9, true, 1.33, BranchStyle::dotty};
    for (const auto& dot : BranchRibbon::accent(dotty)) EXPECT_EQ(dot.size(), 8u);
    EXPECT_TRUE(overlayUsesComplement(BranchStyle::stripy));
    EXPECT_FALSE(overlayUsesComplement(BranchStyle::furry));
}
