/*
 * Wraps items into rows in a single pass, carrying the cursor, the current row's height and the
 * widest row so far.
 */
#include "Models/Layouts/FlowLayout.h"

#include <algorithm>

namespace ombrel::flow_layout {

Arrangement arrange(double maxWidth, const std::vector<ItemSize>& items, double spacing) {
    Arrangement result;
    result.origins.reserve(items.size());
    double x = 0, y = 0, lineHeight = 0;
    for (const auto& item : items) {
        // An exact fit stays: at maxWidth 100 and spacing 10, two items of 45 share a row.
        if (x > 0 && x + item.width > maxWidth) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        result.origins.push_back({x, y});
        lineHeight = std::max(lineHeight, item.height);
        result.width = std::max(result.width, x + item.width);
        x += item.width + spacing;
    }
    result.height = items.empty() ? 0 : y + lineHeight;
    return result;
}

}  // namespace ombrel::flow_layout
