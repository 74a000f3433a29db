#pragma once

#include <cairomm/context.h>

namespace ombrel::views {

/// Adds a closed sub-path to `cr`: the rectangle at (`x`, `y`), `w` by `h`, with corners
/// of radius `r`, clockwise from the top right. A radius larger than half the shorter
/// side is cut to it (a side that short rounds into a half disc); the caller fills or
/// strokes it.
void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

}  // namespace ombrel::views
