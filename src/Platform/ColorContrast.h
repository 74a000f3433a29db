#pragma once

#include "Platform/RgbaColor.h"

namespace ombrel::color_contrast {

/// The relative luminance of an sRGB colour (0 for black, 1 for white), as the web's
/// accessibility guidelines define it; opacity is not looked at.
double relativeLuminance(const RgbaColor& color);
/// How far apart two colours are to the eye: (L1 + 0.05) / (L2 + 0.05) with L1 the
/// lighter, from 1 (the same) to 21 (black on white).
double contrastRatio(const RgbaColor& a, const RgbaColor& b);

/// The contrast that text of the sizes drawn on topic colours needs.
inline constexpr double kTextContrast = 4.5;

/// The colour of text drawn on `fill`: white where white stands out enough from it,
/// else black (which then always does).
RgbaColor labelInk(const RgbaColor& fill);

}  // namespace ombrel::color_contrast
