/*
 * Checks how a viewport maps back through a zoom about a centre, how a rectangle is rounded out to
 * a grid, and how points and segments are then culled against an optional rectangle; with none
 * given, nothing is culled.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/Layouts/ViewportCulling.h"

using namespace ombrel;
namespace VC = ombrel::ViewportCulling;

TEST(ViewportCulling, MapsTheViewportIntoTheFrozenRender) {
    const CanvasRect viewport{0, 0, 1000, 800};
    const Point c{500, 400};
    // The left edge lands at 500 + (0 - 500) / 2 = 250. Zoomed in, the swept rectangle stays the
    // viewport, which already contains this one.
    EXPECT_EQ(VC::frozenVisibleRect(viewport, c, 2, {}), (CanvasRect{250, 200, 500, 400}));
    EXPECT_EQ(VC::sweptVisibleRect(viewport, c, 2, {}), viewport);
    EXPECT_EQ(VC::frozenVisibleRect(viewport, c, 0.5, {}), (CanvasRect{-500, -400, 2000, 1600}));
    EXPECT_EQ(VC::sweptVisibleRect(viewport, c, 0.5, {}), (CanvasRect{-500, -400, 2000, 1600}));
    EXPECT_EQ(VC::frozenVisibleRect(viewport, c, 1, {}), viewport);
    for (double bad : {0.0, -1.0, static_cast<double>(INFINITY)}) {
        EXPECT_FALSE(VC::frozenVisibleRect(viewport, c, bad, {}));
        EXPECT_FALSE(VC::sweptVisibleRect(viewport, c, bad, {}));
    }
    EXPECT_FALSE(VC::frozenVisibleRect(viewport, c, 1.5, {NAN, 0}));
}

TEST(ViewportCulling, StabilisesOnTheGrid) {
    // The edges 0 and 100 go out to 0 and 256, then one more cell of 256 each way: -256 to 512.
    EXPECT_EQ(VC::stabilized({0, 0, 100, 100}), (CanvasRect{-256, -256, 768, 768}));
    EXPECT_EQ(VC::stabilized({-10, 300, 20, 20}), (CanvasRect{-512, 0, 1024, 768}));
    const CanvasRect inf{0, 0, INFINITY, 10};
    EXPECT_EQ(VC::stabilized(inf).width, INFINITY);
}

TEST(ViewportCulling, CodesAndSegments) {
    const CanvasRect r{0, 0, 100, 100};
    EXPECT_EQ(VC::cullCode({5, 5}, std::nullopt, 1), 255);
    EXPECT_EQ(VC::cullCode({0, 50}, r, 1), 255);
    EXPECT_EQ(VC::cullCode({-300, 50}, r, 1), 239);
    // Further out the lowest bit is cleared too; at scale 0.5 that happens already near 170.
    EXPECT_EQ(VC::cullCode({-400, 50}, r, 1), 238);
    EXPECT_EQ(VC::cullCode({-171, 50}, r, 0.5), 238);
    EXPECT_EQ(VC::cullCode({-169, 50}, r, 0.5), 239);
    EXPECT_TRUE(VC::isSegmentVisible({1, 1}, {2, 2}, std::nullopt));
    EXPECT_FALSE(VC::isSegmentVisible({101, 0}, {200, 50}, r));
    EXPECT_TRUE(VC::isSegmentVisible({100, 0}, {200, 50}, r));
}
