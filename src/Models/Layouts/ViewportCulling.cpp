/*
 * Works out which part of the canvas is near enough to the viewport to be drawn. The viewport is
 * first mapped back through the container transform, optionally united with itself unmapped, and
 * can be snapped to a grid; points and segments are then tested against a rectangle. An empty
 * optional means no usable bounds, so both tests then report everything visible.
 */
#include "Models/Layouts/ViewportCulling.h"

#include <algorithm>
#include <cmath>

namespace ombrel::ViewportCulling {

namespace {

bool invertible(Point c, double k, Size o) {
    return k > 0 && std::isfinite(k) && std::isfinite(o.width) && std::isfinite(o.height) && std::isfinite(c.x) &&
           std::isfinite(c.y);
}

// Inverts the drawing transform edge by edge: with c.x 500, k 2 and no offset, edges 0 and 1000
// become 250 and 750. A tiny k can still overflow the division, hence the second finiteness check.
std::optional<CanvasRect> mapped(const CanvasRect& v, Point c, double k, Size o) {
    const double x0 = c.x + (v.minX() - c.x - o.width) / k;
    const double x1 = c.x + (v.maxX() - c.x - o.width) / k;
    const double y0 = c.y + (v.minY() - c.y - o.height) / k;
    const double y1 = c.y + (v.maxY() - c.y - o.height) / k;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;
    return CanvasRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<CanvasRect> frozenVisibleRect(const CanvasRect& viewport, Point c, double k, Size o) {
    if (!invertible(c, k, o)) return std::nullopt;
    if (k == 1.0 && o.width == 0.0 && o.height == 0.0) return viewport;
    return mapped(viewport, c, k, o);
}

std::optional<CanvasRect> sweptVisibleRect(const CanvasRect& viewport, Point c, double k, Size o) {
    if (!invertible(c, k, o)) return std::nullopt;
    const CanvasRect standard = CanvasRect::fromEdges(viewport.minX(), viewport.minY(), viewport.maxX(), viewport.maxY());
    if (k == 1.0 && o.width == 0.0 && o.height == 0.0) return standard;
    auto frozen = mapped(viewport, c, k, o);
    if (!frozen) return std::nullopt;
    return frozen->united(standard);
}

CanvasRect stabilized(const CanvasRect& r) {
    const CanvasRect g = r.grown(kGrid);
    if (!std::isfinite(g.minX()) || !std::isfinite(g.minY()) || !std::isfinite(g.maxX()) || !std::isfinite(g.maxY()))
        return r;
    // Grown edges at -246 and 556 snap to -256 and 768, so small viewport moves usually give the
    // same rectangle.
    const double x0 = std::floor(g.minX() / kGrid) * kGrid;
    const double y0 = std::floor(g.minY() / kGrid) * kGrid;
    const double x1 = std::ceil(g.maxX() / kGrid) * kGrid;
    const double y1 = std::ceil(g.maxY() / kGrid) * kGrid;
    return CanvasRect{x0, y0, x1 - x0, y1 - y0};
}

std::uint8_t cullCode(Point p, const std::optional<CanvasRect>& rect, double scale) {
    if (!rect) return 255;
    const double m = kCodeMargin * scale;
    const CanvasRect& r = *rect;
    std::uint8_t code = 0;
    // The low four bits test the edges widened by m, the high four the exact edges.
    if (r.minX() <= p.x + m) code |= 1;
    if (p.x - m <= r.maxX()) code |= 2;
    if (r.minY() <= p.y + m) code |= 4;
    if (p.y - m <= r.maxY()) code |= 8;
    if (r.minX() <= p.x) code |= 16;
    if (p.x <= r.maxX()) code |= 32;
    if (r.minY() <= p.y) code |= 64;
    if (p.y <= r.maxY()) code |= 128;
    return code;
}

bool isSegmentVisible(Point a, Point b, const std::optional<CanvasRect>& rect) {
    if (!rect) return true;
    const CanvasRect& r = *rect;
    // A diagonal passing just outside a corner can still count as visible.
    return r.minX() <= std::max(a.x, b.x) && std::min(a.x, b.x) <= r.maxX() && r.minY() <= std::max(a.y, b.y) &&
           std::min(a.y, b.y) <= r.maxY();
}

}  // namespace ombrel::ViewportCulling
