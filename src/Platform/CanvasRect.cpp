/*
 * Joins two rectangles by their outer edges: x spans 0–2 and 5–6 give 0–6.
 */
#include "Platform/CanvasRect.h"

#include <algorithm>

namespace ombrel {

CanvasRect CanvasRect::united(const CanvasRect& o) const {
    return fromEdges(std::min(minX(), o.minX()), std::min(minY(), o.minY()), std::max(maxX(), o.maxX()),
                     std::max(maxY(), o.maxY()));
}

}  // namespace ombrel
