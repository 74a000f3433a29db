#pragma once

#include "Platform/Point.h"

namespace ombrel {

/// An axis-aligned rectangle in canvas points: origin and size.
struct CanvasRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return width >= 0 ? x : x + width; }
    double maxX() const { return width >= 0 ? x + width : x; }
    double minY() const { return height >= 0 ? y : y + height; }
    double maxY() const { return height >= 0 ? y + height : y; }
    /// The rectangle with every side moved outward by `g`.
    [[gnu::always_inline]] CanvasRect grown(double g) const {
        return {minX() - g, minY() - g, maxX() - minX() + 2 * g, maxY() - minY() + 2 * g};
    }
    CanvasRect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    /// Smallest rectangle holding both.
    CanvasRect united(const CanvasRect& other) const;
    /// minX ≤ x < maxX and minY ≤ y < maxY.
    bool contains(Point p) const { return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY(); }
    /// Share an area of positive size.
    bool overlaps(const CanvasRect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    static CanvasRect fromEdges(double minX, double minY, double maxX, double maxY) {
        return {minX, minY, maxX - minX, maxY - minY};
    }
    bool operator==(const CanvasRect&) const = default;
};

}  // namespace ombrel
