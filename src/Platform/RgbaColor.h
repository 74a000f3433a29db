#pragma once

#include <string>
#include <string_view>

namespace ombrel {

/// A colour in the sRGB colour space: red, green, blue and opacity, each 0 to 1.
struct RgbaColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    /// Opaque colour from sRGB components.
    static constexpr RgbaColor rgb(double r, double g, double b) { return RgbaColor{r, g, b, 1.0}; }

    /// The standard grey used where no colour is known.
    static constexpr RgbaColor gray() { return RgbaColor{142.0 / 255.0, 142.0 / 255.0, 147.0 / 255.0, 1.0}; }

    /// A colour from hexadecimal text: "#RGB", "#RRGGBB" or "#AARRGGBB" (the "#" and
    /// any surrounding characters that are not letters, marks or numbers are
    /// ignored). Reading stops at the first character that is not a hex digit; a
    /// length other than 3, 6 or 8 gives opaque black. Never fails.
    static RgbaColor fromHex(std::string_view text);

    /// "#rrggbb", each channel clamped to 0…1 and rounded; opacity is left out. The
    /// form Pango markup and CSS both read.
    std::string toHex() const;

    bool operator==(const RgbaColor&) const = default;
};

}  // namespace ombrel
