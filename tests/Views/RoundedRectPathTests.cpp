// The rounded rectangle every drawn chip and card of the window fills (the chat's
// pills, the drag previews, the tutorial bubble, the exit grip's dots): the corners are
// cut by the radius, and a radius past half the shorter side rounds that side into a
// half disc instead of drawing arcs outside the rectangle.

#include "Views/RoundedRectPath.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

using ombrel::views::roundedRectPath;

TEST(RoundedRectPath, CutsTheCornersByTheRadiusAndNoMoreThanHalfTheShorterSide) {
    const struct {
        const char* what;
        double x, y, w, h, r;
        double px, py;
        bool inside;
    } cases[] = {
        {"the middle", 10, 20, 40, 30, 8, 30, 35, true},
        {"a corner's tip is cut", 10, 20, 40, 30, 8, 10.5, 20.5, false},
        {"the edge beside the corner's arc is kept", 10, 20, 40, 30, 8, 18, 20.5, true},
        {"a square corner keeps its tip", 10, 20, 40, 30, 0, 10.5, 20.5, true},
        // A radius of 10 on a side 6 high: cut to 3, a pill; nothing is drawn outside.
        {"a too-large radius stays inside", 0, 0, 30, 6, 10, 15, -1, false},
        {"a too-large radius is cut to a half disc", 0, 0, 30, 6, 10, 1.5, 3, true},
        {"the half disc's corner is cut", 0, 0, 30, 6, 10, 0.3, 0.3, false},
        {"the straight run between the half discs", 0, 0, 30, 6, 10, 15, 0.2, true},
    };
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 64, 64);
    for (const auto& c : cases) {
        auto cr = Cairo::Context::create(surface);
        roundedRectPath(cr, c.x, c.y, c.w, c.h, c.r);
        EXPECT_EQ(cr->in_fill(c.px, c.py), c.inside) << c.what;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cr->get_fill_extents(x1, y1, x2, y2);
        EXPECT_GE(x1, c.x - 1e-9) << c.what;
        EXPECT_GE(y1, c.y - 1e-9) << c.what;
        EXPECT_LE(x2, c.x + c.w + 1e-9) << c.what;
        EXPECT_LE(y2, c.y + c.h + 1e-9) << c.what;
    }
}
