#pragma once

#include <array>
#include <utility>

namespace ombrel::PaletteRotation {

/// Red, green and blue, each 0 to 1.
struct RGB {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;

    bool operator==(const RGB&) const = default;
};

/// The twelve colours of the default palette.
const std::array<RGB, 12>& defaultPalette();
/// (hue in degrees, index into the default palette) for each lagoon colour.
const std::array<std::pair<double, int>, 12>& lagoonSpec();
/// The default colours moved to the lagoon hues, keeping their saturation and brightness.
const std::array<RGB, 12>& lagoonPalette();
/// The default colours muted (saturation × 0.75) and darkened (value × 0.82).
const std::array<RGB, 12>& duskPalette();

/// HSV to RGB; `hue` is a fraction of a full turn.
RGB hsvToRgb(double hue, double saturation, double value);

}  // namespace ombrel::PaletteRotation
