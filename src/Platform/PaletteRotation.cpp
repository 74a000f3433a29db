/*
 * Holds twelve fixed base colours and derives two further sets of twelve from them. Each set is
 * built on the first call and kept in a function-local static, so callers share one object that
 * lives as long as the program. Both derived sets split a base colour into saturation and
 * brightness, then go back to RGB through the same conversion, except for colours without
 * saturation, which are written directly as greys.
 */
#include "Platform/PaletteRotation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ombrel::PaletteRotation {

const std::array<RGB, 12>& defaultPalette() {
    static const std::array<RGB, 12> palette = {{
        {0.2, 0.6, 0.86},
        {0.95, 0.48, 0.46},
        {0.4, 0.76, 0.64},
        {0.95, 0.77, 0.29},
        {0.71, 0.53, 0.94},
        {0.98, 0.63, 0.42},
        {0.49, 0.77, 0.89},
        {0.94, 0.51, 0.72},
        {0.0, 0.8, 0.4},
        {0.8, 0.2, 0.2},
        {0.4, 0.4, 0.8},
        {0.6, 0.4, 0.2},
    }};
    return palette;
}

// Sorted by rising hue, and each index from 0 to 11 occurs once. The position here is the colour's
// place in the lagoon palette, while the index picks its source.
const std::array<std::pair<double, int>, 12>& lagoonHueTable() {
    static const std::array<std::pair<double, int>, 12> table = {{
        {96, 3}, {128, 8}, {150, 1}, {165, 10}, {175, 0}, {195, 2},
        {210, 5}, {240, 11}, {265, 6}, {290, 9}, {310, 4}, {330, 7},
    }};
    return table;
}

RGB hsvToRgb(double h, double s, double v) {
    // Only the fraction of the turn counts, so 1.0 acts as 0.0; callers pass no negative hue. Hue
    // 0.35 gives x = 2.1, which is sector 2 with f = 0.1.
    const double x = (h - std::trunc(h)) * 6.0;
    const double i = std::floor(x);
    const double f = x - i;
    const double p = v * (1 - s);
    const double q = v * (1 - f * s);
    const double t = v * (1 - (1 - f) * s);
    switch (static_cast<int>(i)) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

const std::array<RGB, 12>& lagoonPalette() {
    static const std::array<RGB, 12> palette = [] {
        std::array<RGB, 12> out{};
        const auto& base = defaultPalette();
        for (std::size_t k = 0; k < 12; ++k) {
            const auto [hue, index] = lagoonHueTable()[k];
            if (index < 0 || index >= 12) throw std::logic_error("lagoon palette index out of range");
            // For k = 0 the hue is 96 and the source {0.95, 0.77, 0.29}: v = 0.95, s is about
            // 0.695, and the result is about {0.554, 0.95, 0.29}.
            const RGB c = base[static_cast<std::size_t>(index)];
            const double v = std::max({c.red, c.green, c.blue});
            // Black has no saturation to compute; this keeps the division below from dividing by
            // zero.
            if (v == 0) {
                out[k] = {v, v, v};
                continue;
            }
            const double s = (v - std::min({c.red, c.green, c.blue})) / v;
            out[k] = s == 0 ? RGB{v, v, v} : hsvToRgb(hue / 360.0, s, v);
        }
        return out;
    }();
    return palette;
}

const std::array<RGB, 12>& duskPalette() {
    static const std::array<RGB, 12> palette = [] {
        std::array<RGB, 12> out{};
        const auto& base = defaultPalette();
        for (std::size_t k = 0; k < 12; ++k) {
            const RGB c = base[k];
            const double mx = std::max({c.red, c.green, c.blue});
            const double mn = std::min({c.red, c.green, c.blue});
            const double d = mx - mn;
            double hue = 0;
            if (d != 0) {
                // The strongest channel picks the third of the colour circle and the other two set
                // the offset in it. {0.2, 0.6, 0.86} gives -0.4 / 0.66 + 4, about 3.39, so a hue
                // of about 0.566.
                if (mx == c.red)
                    hue = (c.green - c.blue) / d;
                else if (mx == c.green)
                    hue = (c.blue - c.red) / d + 2;
                else
                    hue = (c.red - c.green) / d + 4;
                hue /= 6;
                // Reds with more blue than green come out negative, and hsvToRgb needs a hue of 0
                // or more: {0.94, 0.51, 0.72} gives about -0.081, which becomes 0.919.
                if (hue < 0) hue += 1;
            }
            const double saturation = std::clamp((mx == 0 ? 0.0 : d / mx) * 0.75, 0.0, 1.0);
            const double value = std::clamp(mx * 0.82, 0.0, 1.0);
            out[k] = saturation == 0 ? RGB{value, value, value} : hsvToRgb(hue, saturation, value);
        }
        return out;
    }();
    return palette;
}

}  // namespace ombrel::PaletteRotation
