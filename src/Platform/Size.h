#pragma once

namespace ombrel {

/// A width and height on the canvas, in canvas units.
struct Size {
    double width = 0.0;
    double height = 0.0;

    bool operator==(const Size&) const = default;
};

}  // namespace ombrel
