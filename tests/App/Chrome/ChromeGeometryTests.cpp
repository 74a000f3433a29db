#include "App/Chrome/ChromeGeometry.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::chrome;
namespace geo = ombrel::chrome::chrome_geometry;

TEST(CalloutArrows, EachTrianglePointsItsWayInsideItsRectangle) {
    const ChromeRect r{10, 20, 12, 8};  // midX 16, maxX 22, midY 24, maxY 28
    struct Case {
        ArrowShape shape;
        std::array<Point, 3> path;
    };
    const Case cases[] = {
        {ArrowShape::up, {Point{16, 20}, Point{22, 28}, Point{10, 28}}},
        {ArrowShape::down, {Point{16, 28}, Point{22, 20}, Point{10, 20}}},
        {ArrowShape::left, {Point{10, 24}, Point{22, 20}, Point{22, 28}}},
        {ArrowShape::right, {Point{10, 20}, Point{10, 28}, Point{22, 24}}},
    };
    for (const auto& c : cases) EXPECT_EQ(geo::arrowPath(c.shape, r), c.path) << static_cast<int>(c.shape);
}

TEST(CalloutLayout, PointerSitsOnItsEdgeAndTrailingHasNone) {
    const Size bubble{200, 30};
    struct Case {
        CalloutEdge edge;
        std::optional<ArrowShape> pointer;
        ChromeRect pointerFrame;
        ChromeRect bubbleFrame;
        Size size;
    };
    const Case cases[] = {
        // top: pointer above, its right edge 16 in from the bubble's right edge.
        {CalloutEdge::top, ArrowShape::up, {172, 0, 12, 8}, {0, 8, 200, 30}, {200, 38}},
        // bottom: pointer below, its left edge 16 in from the bubble's left edge.
        {CalloutEdge::bottom, ArrowShape::down, {16, 30, 12, 8}, {0, 0, 200, 30}, {200, 38}},
        // leading: pointer on the left, centred vertically.
        {CalloutEdge::leading, ArrowShape::left, {0, 9, 8, 12}, {8, 0, 200, 30}, {208, 30}},
        {CalloutEdge::trailing, std::nullopt, {}, {0, 0, 200, 30}, {200, 30}},
    };
    for (const auto& c : cases) {
        const auto layout = geo::calloutLayout(c.edge, bubble);
        EXPECT_EQ(layout.pointer, c.pointer) << static_cast<int>(c.edge);
        if (c.pointer) {
            EXPECT_EQ(layout.pointerFrame, c.pointerFrame) << static_cast<int>(c.edge);
        }
        EXPECT_EQ(layout.bubbleFrame, c.bubbleFrame) << static_cast<int>(c.edge);
        EXPECT_EQ(layout.size, c.size) << static_cast<int>(c.edge);
    }
}

TEST(TooltipPlacement, BelowThePointerFlippedAboveNearTheBottomAndKeptInside) {
    const ChromeRect visible{0, 0, 1000, 800};
    const Size size{100, 20};
    struct Case {
        const char* what;
        Point pointer;
        Point origin;
    };
    const Case cases[] = {
        {"centred, top 20 below", {500, 300}, {450, 320}},
        {"near the bottom: bottom edge 20 above", {500, 760}, {450, 720}},
        {"just fits below", {500, 756}, {450, 776}},
        {"left edge keeps 4", {10, 300}, {4, 320}},
        {"right edge keeps 4", {995, 300}, {896, 320}},
        {"flipped above at the very bottom", {500, 790}, {450, 750}},
    };
    for (const auto& c : cases) EXPECT_EQ(geo::tooltipOrigin(c.pointer, size, visible), c.origin) << c.what;

    // Too big for the area: the left and bottom margins win.
    const auto big = geo::tooltipOrigin({50, 50}, {300, 200}, ChromeRect{0, 0, 200, 100});
    EXPECT_EQ(big.x, 4);
    EXPECT_EQ(big.y, 100 - 200 - 4);
    EXPECT_EQ(geo::tooltipSize({60, 14}), (Size{76, 22}));
}

TEST(ChromeGeometry, AMirroredCalloutKeepsItsSizeAndMovesItsPointerToTheOtherEnd) {
    using namespace ombrel::chrome;
    using namespace ombrel::chrome::chrome_geometry;
    struct Case {
        CalloutEdge edge;
        std::optional<ArrowShape> pointer;
        double pointerX;
    };
    const Case cases[] = {
        {CalloutEdge::top, ArrowShape::up, 16},          // 16 in from the bubble's left end
        {CalloutEdge::bottom, ArrowShape::down, 200 - 16 - 12},
        {CalloutEdge::leading, ArrowShape::right, 200},   // against the right side, pointing right
        {CalloutEdge::trailing, std::nullopt, 200},
    };
    for (const auto& c : cases) {
        const auto plain = calloutLayout(c.edge, ombrel::Size{200, 36});
        const auto mirrored = mirroredHorizontally(plain);
        EXPECT_EQ(mirrored.size.width, plain.size.width);
        EXPECT_EQ(mirrored.pointer, c.pointer);
        if (c.pointer) {
            EXPECT_DOUBLE_EQ(mirrored.pointerFrame.x, c.pointerX);
        }
        EXPECT_EQ(mirroredHorizontally(mirrored).bubbleFrame, plain.bubbleFrame);
    }
}

TEST(CalloutLayout, APointerSlidAlongTheBubbleStaysClearOfItsCorners) {
    const auto top = geo::calloutLayout(CalloutEdge::top, Size{200, 30});  // pointer 12 wide
    const std::pair<double, double> cases[] = {{100, 94}, {20, 14}, {0, 8}, {199, 180}};  // centre, pointer's x
    for (const auto& [centre, x] : cases) {
        const auto slid = geo::withPointerAt(top, centre);
        EXPECT_EQ(slid.pointerFrame.x, x) << centre;
        EXPECT_EQ(slid.bubbleFrame, top.bubbleFrame);
        EXPECT_EQ(slid.size, top.size);
    }
    const auto beside = geo::calloutLayout(CalloutEdge::leading, Size{200, 30});
    EXPECT_EQ(geo::withPointerAt(beside, 50).pointerFrame, beside.pointerFrame) << "a side pointer does not slide";
}

// A 280 × 40 bubble, its pointer naturally 20 in from its left end, under a control in a
// 1000 wide area; what it keeps clear of decides where it goes.
TEST(HintPlacement, ABubbleSlidesPastAControlWhenThatKeepsItHigherElseItDrops) {
    const ChromeRect control{240, 10, 30, 30};  // middle at 255
    const Size size{280, 40};
    struct Case {
        const char* what;
        std::vector<ChromeRect> keepClear;
        geo::HintPlacement placed;
    };
    const Case cases[] = {
        {"nothing in the way", {}, {{235, 50}, 20}},
        // The trough's header to the right: slid left, its pointer still under the control.
        {"a header beside", {{350, 45, 100, 60}}, {{66, 50}, 189}},
        // A toolbar across the whole width: no sideways place clears it, so it drops.
        {"a toolbar across", {{0, 45, 1000, 30}}, {{235, 79}, 20}},
        // Sliding left would leave the area: it drops past the header instead.
        {"no room to slide", {{250, 45, 100, 60}, {0, 45, 60, 200}}, {{235, 109}, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geo::hintBelow(control, size, 20, 50, c.keepClear, 1000), c.placed) << c.what;
}
