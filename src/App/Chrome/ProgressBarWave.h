#pragma once

#include "Platform/RgbaColor.h"

#include <vector>

namespace ombrel::chrome {

/// The application's brand green (sRGB 76, 140, 43), the one value every view that
/// shows the brand colour uses.
inline constexpr RgbaColor kOmbrelBrand{76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0, 1.0};

struct GradientStop {
    RgbaColor color;
    double location = 0.0;
};

namespace progress_bar_wave {

/// The page-loading bar's 21 gradient stops for `phase` (kept in [0, 1)): the brand
/// colour growing from transparent at the leading end towards full colour at the
/// trailing end, modulated by three periods of a sine wave that `phase` shifts.
std::vector<GradientStop> stops(double phase);

/// The phase of the wave at a monotonic time in seconds: one period every 1.4 s.
double phaseAt(double seconds);

}  // namespace progress_bar_wave

}  // namespace ombrel::chrome
