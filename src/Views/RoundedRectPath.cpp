/*
 * Traces the outline as four quarter arcs, which cairo joins with the straight sides.
 */
#include "Views/RoundedRectPath.h"

#include <algorithm>
#include <numbers>

namespace ombrel::views {

void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    constexpr double pi = std::numbers::pi;
    r = std::min({r, w / 2, h / 2});
    // Keeps cairo from drawing a line from an earlier current point to the first arc.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -pi / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, pi / 2);
    cr->arc(x + r, y + h - r, r, pi / 2, pi);
    cr->arc(x + r, y + r, r, pi, 3 * pi / 2);
    cr->close_path();
}

}  // namespace ombrel::views
