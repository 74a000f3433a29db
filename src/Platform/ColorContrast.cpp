/*
 * Picks black or white text for a fill: channels become luminance, two luminances a ratio, and the
 * ratio decides.
 */
#include "Platform/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace ombrel::color_contrast {

namespace {

double linearChannel(double channel) {
    const double c = std::clamp(channel, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const RgbaColor& color) {
    return 0.2126 * linearChannel(color.red) + 0.7152 * linearChannel(color.green) + 0.0722 * linearChannel(color.blue);
}

double contrastRatio(const RgbaColor& a, const RgbaColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Taking the larger over the smaller makes the argument order irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A fill of luminance 0.18 gives white 1.05 / 0.23 ≈ 4.57, so white; at 0.19 it gets 4.375, so
// black.
RgbaColor labelInk(const RgbaColor& fill) {
    const auto white = RgbaColor::rgb(1, 1, 1);
    // Black reaches 4.58 : 1 on any colour white does not reach 4.5 : 1 on.
    return contrastRatio(white, fill) >= kTextContrast ? white : RgbaColor::rgb(0, 0, 0);
}

}  // namespace ombrel::color_contrast
