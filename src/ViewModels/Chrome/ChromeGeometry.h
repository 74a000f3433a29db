#pragma once

#include "Models/Point.h"
#include "Models/Size.h"

#include <array>
#include <optional>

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
