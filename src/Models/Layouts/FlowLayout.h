#pragma once

#include <vector>

namespace ombrel::flow_layout {

struct ItemSize {
    double width = 0;
    double height = 0;
};

struct Origin {
    double x = 0;
    double y = 0;
    bool operator==(const Origin&) const = default;
};

struct Arrangement {
    std::vector<Origin> origins;  // one per item, relative to the top-left corner
    double width = 0;             // the widest row
    double height = 0;
};

/// Places items left to right, wrapping to a new row when the next one would pass
/// `maxWidth`; `spacing` goes between items and between rows. Rows are top-aligned. An
/// item first in its row stays there even when it is wider than `maxWidth`.
Arrangement arrange(double maxWidth, const std::vector<ItemSize>& items, double spacing);

}  // namespace ombrel::flow_layout
