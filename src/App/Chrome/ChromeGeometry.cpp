/*
 * Places callouts, hint bubbles and tooltips by arithmetic on rectangles, with nothing stored
 * between calls. A callout is laid out in its own coordinates by calloutLayout; mirroring it or
 * sliding its pointer then returns a changed copy. Hints and tooltips are placed in the
 * coordinates of the area around them, from a preferred spot that is moved when it would run into
 * a margin, or for hints into a rectangle to be kept clear.
 */
#include "App/Chrome/ChromeGeometry.h"

#include <algorithm>

namespace ombrel::chrome::chrome_geometry {

std::array<Point, 3> arrowPath(ArrowShape shape, const ChromeRect& r) {
    switch (shape) {
    case ArrowShape::up: return {Point{r.midX(), r.minY()}, Point{r.maxX(), r.maxY()}, Point{r.minX(), r.maxY()}};
    case ArrowShape::down: return {Point{r.midX(), r.maxY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.minY()}};
    case ArrowShape::left: return {Point{r.minX(), r.midY()}, Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()}};
    case ArrowShape::right: return {Point{r.minX(), r.minY()}, Point{r.minX(), r.maxY()}, Point{r.maxX(), r.midY()}};
    }
    // Reached only by a value outside the enum; the triangle is then three points at the origin.
    return {};
}

CalloutLayout calloutLayout(CalloutEdge edge, Size bubble) {
    CalloutLayout layout;
    switch (edge) {
    case CalloutEdge::leading:
        // Pointer 8 × 12 against the bubble's left side, at its vertical centre.
        layout.size = {8 + bubble.width, std::max(12.0, bubble.height)};
        // A bubble lower than the pointer is centred beside it: with height 8 the callout is 12
        // high and the bubble starts at y = 2.
        layout.bubbleFrame = {8, (layout.size.height - bubble.height) / 2, bubble.width, bubble.height};
        layout.pointer = ArrowShape::left;
        layout.pointerFrame = {0, (layout.size.height - 12) / 2, 8, 12};
        break;
    case CalloutEdge::top:
        // Pointer 12 × 8 above, its right edge 16 in from the bubble's right edge.
        layout.size = {std::max(28.0, bubble.width), 8 + bubble.height};
        // The least width, 28, is the pointer's 12 plus its inset of 16. A narrower bubble is held
        // to the right: at width 20 it starts at x = 8 and the pointer at x = 0.
        layout.bubbleFrame = {layout.size.width - bubble.width, 8, bubble.width, bubble.height};
        layout.pointer = ArrowShape::up;
        layout.pointerFrame = {layout.size.width - 16 - 12, 0, 12, 8};
        break;
    case CalloutEdge::bottom:
        // Pointer 12 × 8 below, its left edge 16 in from the bubble's left edge.
        layout.size = {std::max(28.0, bubble.width), bubble.height + 8};
        layout.bubbleFrame = {0, 0, bubble.width, bubble.height};
        layout.pointer = ArrowShape::down;
        layout.pointerFrame = {16, bubble.height, 12, 8};
        break;
    // The pointer stays empty and its frame zero, so the callout is just the bubble.
    case CalloutEdge::trailing:
        layout.size = bubble;
        layout.bubbleFrame = {0, 0, bubble.width, bubble.height};
        break;
    }
    return layout;
}

CalloutLayout mirroredHorizontally(const CalloutLayout& layout) {
    CalloutLayout out = layout;
    const auto flip = [&](ChromeRect r) {
        // The gap on a frame's left becomes the gap on its right: in a callout 108 wide, a pointer
        // at 0 with width 8 moves to x = 100.
        r.x = layout.size.width - r.x - r.width;
        return r;
    };
    out.bubbleFrame = flip(layout.bubbleFrame);
    out.pointerFrame = flip(layout.pointerFrame);
    // Both tests read the layout passed in; reading the copy would let the second turn the first
    // one's change back.
    if (layout.pointer == ArrowShape::left) out.pointer = ArrowShape::right;
    if (layout.pointer == ArrowShape::right) out.pointer = ArrowShape::left;
    return out;
}

CalloutLayout withPointerAt(const CalloutLayout& layout, double centreX) {
    // An empty pointer differs from both values, so a callout without one is returned unchanged
    // too.
    if (layout.pointer != ArrowShape::up && layout.pointer != ArrowShape::down) return layout;
    CalloutLayout out = layout;
    // The bubble's corners are rounded by 8.
    const double lowest = layout.bubbleFrame.minX() + 8;
    // On a bubble too narrow for both corners the max keeps the bounds in order for std::clamp,
    // and the left corner wins. With a bubble 100 wide at 0 and a pointer 12 wide, x runs from 8
    // to 80, so a centre of 95 gives 80.
    const double highest = std::max(lowest, layout.bubbleFrame.maxX() - 8 - layout.pointerFrame.width);
    out.pointerFrame.x = std::clamp(centreX - layout.pointerFrame.width / 2, lowest, highest);
    return out;
}

namespace {

bool overlapsRect(const ChromeRect& a, const ChromeRect& b) {
    // The comparisons are strict, so rectangles that only share an edge do not overlap.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

/// The top of a bubble at `left`: `top`, lowered past each rectangle it would cover.
double loweredPast(double left, double top, Size size, const std::vector<ChromeRect>& keepClear) {
    // Lowering past one rectangle can land on another already tested, so the list is walked again
    // until nothing moves. The top only ever grows, and a rectangle once passed cannot be hit
    // again, so one pass for each rectangle and a last quiet one are enough.
    for (std::size_t pass = 0; pass <= keepClear.size(); ++pass) {
        bool moved = false;
        for (const auto& rect : keepClear) {
            if (!overlapsRect({left, top, size.width, size.height}, rect)) continue;
            top = rect.maxY() + 4.0;
            moved = true;
        }
        if (!moved) break;
    }
    return top;
}

}  // namespace

HintPlacement hintBelow(const ChromeRect& control, Size size, double pointerX, double top,
                        const std::vector<ChromeRect>& keepClear, double areaWidth) {
    const double midX = control.midX();
    // In an area too narrow for the bubble, both bounds become 4 and the left margin wins.
    const double maxLeft = std::max(4.0, areaWidth - size.width - 4.0);
    HintPlacement best{{std::clamp(midX - pointerX, 4.0, maxLeft), 0}, pointerX};
    best.origin.y = loweredPast(best.origin.x, top, size, keepClear);
    // The pointer stays on the bubble's straight edge: 8 of corner and half its width in.
    constexpr double kPointerInset = 14.0;
    for (const auto& rect : keepClear) {
        // Two places are tried for each rectangle: ending 4 before its left side, and starting 4
        // after its right side.
        for (const double left : {rect.minX() - size.width - 4.0, rect.maxX() + 4.0}) {
            const double along = midX - left;
            // A place counts only if it lies inside the area and the control's middle still falls
            // on the straight edge; for a bubble 200 wide that is 14 to 186 along it.
            if (left < 4.0 || left > maxLeft || along < kPointerInset || along > size.width - kPointerInset) continue;
            const double lowered = loweredPast(left, top, size, keepClear);
            // On a tie the earlier place stays, so the bubble slides only when that really puts it
            // higher.
            if (lowered < best.origin.y) best = {{left, lowered}, along};
        }
    }
    return best;
}

Point tooltipOrigin(Point pointer, Size size, const ChromeRect& visible) {
    double x = pointer.x - size.width / 2;
    double y = pointer.y + 20;
    // With a visible bottom of 600, a pointer at y = 570 and a height of 24, the tooltip would end
    // at 614, past 596, so its top goes to 526.
    if (y + size.height > visible.maxY() - 4) y = pointer.y - 20 - size.height;
    // Nested min and max are used because the bounds cross when the tooltip is too big, which
    // std::clamp does not allow; the outer call decides which margin holds.
    x = std::max(std::min(x, visible.maxX() - size.width - 4), visible.minX() + 4);
    y = std::min(std::max(y, visible.minY() + 4), visible.maxY() - size.height - 4);
    return {x, y};
}

Size tooltipSize(Size measuredText) { return {measuredText.width + 16, measuredText.height + 8}; }

}  // namespace ombrel::chrome::chrome_geometry
