#pragma once

#include <cstdint>
#include <optional>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// The visible region collected while a gesture freeze lasts. Main thread only.
class FrozenCullRect {
public:
    std::optional<CanvasRect> accumulated;
};

/// Geometry for drawing only what lies near the viewport. A frozen render is shown
/// through a container transform: a frozen point p is drawn at c + ratio·(p − c) + offset.
namespace ViewportCulling {

inline constexpr double kGrid = 256.0;
inline constexpr double kCodeMargin = 340.0;

/// The viewport in the frozen render's coordinates; none for a transform that cannot
/// be inverted (ratio not positive or not finite, non-finite offset or centre).
std::optional<CanvasRect> frozenVisibleRect(const CanvasRect& viewport, Point canvasCenter, double scaleRatio,
                                            Size offset);
/// The frozen-space viewport united with the viewport itself.
std::optional<CanvasRect> sweptVisibleRect(const CanvasRect& viewport, Point canvasCenter, double scaleRatio,
                                           Size offset);
/// Grown by 256 points and snapped outward to the 256-point grid (unchanged when not finite).
CanvasRect stabilized(const CanvasRect& rect);
/// 8-bit visibility code of a point (255 without a rectangle).
std::uint8_t cullCode(Point p, const std::optional<CanvasRect>& rect, double scale);
/// Whether the segment's bounding box meets the rectangle, edges included.
bool isSegmentVisible(Point a, Point b, const std::optional<CanvasRect>& rect);

}  // namespace ViewportCulling

}  // namespace ombrel
