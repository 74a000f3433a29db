#pragma once

namespace ombrel {

/// A point on the canvas, in canvas units.
struct Point {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point&) const = default;
};

}  // namespace ombrel
