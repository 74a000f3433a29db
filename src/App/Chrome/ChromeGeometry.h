#pragma once

#include "Platform/Point.h"
#include "Platform/Size.h"

#include <array>
#include <optional>
#include <vector>

namespace ombrel::chrome {

/// A rectangle in view coordinates (y grows downwards).
struct ChromeRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }
    bool operator==(const ChromeRect&) const = default;
};

/// The four pointer triangles of callouts, each drawn into a given rectangle.
enum class ArrowShape { up, down, left, right };
/// The side of a callout bubble that carries its pointer.
enum class CalloutEdge { top, leading, bottom, trailing };

namespace chrome_geometry {

/// The triangle of an arrow in `rect`, in path order (move, line, line, close).
std::array<Point, 3> arrowPath(ArrowShape shape, const ChromeRect& rect);

/// Where a callout's pointer goes for a bubble of `bubble` size: the shape and its
/// frame in the callout's coordinates, and the callout's whole size. `trailing` has
/// no pointer.
struct CalloutLayout {
    std::optional<ArrowShape> pointer;
    ChromeRect pointerFrame;
    ChromeRect bubbleFrame;
    Size size;
};
CalloutLayout calloutLayout(CalloutEdge edge, Size bubble);
/// The same callout mirrored left to right: a pointer at the bubble's right end moves
/// to its left end (and a left pointer becomes a right one), for a callout near the
/// window's left edge, where the usual side would leave its control out of reach.
CalloutLayout mirroredHorizontally(const CalloutLayout& layout);
/// The same callout with its pointer (an up or down one) slid along the bubble's edge
/// so that its middle is at `centreX`, kept clear of the bubble's rounded corners.
CalloutLayout withPointerAt(const CalloutLayout& layout, double centreX);

/// Where a hint bubble hangs below its control, in the coordinates of the area it lies
/// in (`areaWidth` wide): the callout's top-left corner and where its pointer's middle
/// is along it.
struct HintPlacement {
    Point origin;
    double pointerX = 0;
    bool operator==(const HintPlacement&) const = default;
};
/// A callout of `size`, its pointer naturally `pointerX` along it, below `control`:
/// its pointer under the control's middle and its top at `top`, kept 4 inside the
/// area; lowered past each of the `keepClear` rectangles it would cover. Where sliding
/// sideways past such a rectangle (the pointer still under the control, on the bubble)
/// leaves it higher, it slides instead, the pointer with it.
HintPlacement hintBelow(const ChromeRect& control, Size size, double pointerX, double top,
                        const std::vector<ChromeRect>& keepClear, double areaWidth);

/// Where a hover tooltip of `size` opens for a pointer at `pointer`, both in the
/// coordinates of `visible` (the area it must stay in, y downwards): centred under
/// the pointer with its top 20 below it, or above it with its bottom 20 above the
/// pointer when it would end within 4 of the visible bottom; then kept 4 inside the
/// edges, the left and bottom margins winning when the tooltip is too big. Returns the
/// tooltip's top-left corner.
Point tooltipOrigin(Point pointer, Size size, const ChromeRect& visible);

/// The tooltip's size for text of the measured size: 8 padding left and right, 4
/// above and below.
Size tooltipSize(Size measuredText);

}  // namespace chrome_geometry

}  // namespace ombrel::chrome
