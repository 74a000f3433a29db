#include "Platform/ColorContrast.h"
#include "Platform/ColorPalette.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using ombrel::RgbaColor;
namespace contrast = ombrel::color_contrast;

// The guidelines' own reference pairs.
TEST(ColorContrast, RatiosOfKnownPairs) {
    const struct {
        const char* a;
        const char* b;
        double ratio;
    } cases[] = {
        {"#ffffff", "#000000", 21.0},
        {"#ffffff", "#ffffff", 1.0},
        {"#ffffff", "#767676", 4.54},  // the lightest grey that still carries white text
        {"#ffffff", "#777777", 4.48},
        {"#000000", "#0000ff", 2.44},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(contrast::contrastRatio(RgbaColor::fromHex(c.a), RgbaColor::fromHex(c.b)), c.ratio, 0.01)
            << c.a << " on " << c.b;
        EXPECT_NEAR(contrast::contrastRatio(RgbaColor::fromHex(c.b), RgbaColor::fromHex(c.a)), c.ratio, 0.01);
    }
}

// Every colour of every palette: the name drawn on it reaches 4.5 : 1 (white on many of
// them measured 1.5 to 2.7 : 1); white stays wherever it reaches that.
TEST(ColorContrast, TopicNamesStandOutFromEveryPaletteColour) {
    for (const auto palette : ombrel::kAllColorPalettes) {
        const auto& fills = ombrel::colors(palette);
        for (std::size_t i = 0; i < fills.size(); ++i) {
            const auto& fill = fills[i];
            const auto ink = contrast::labelInk(fill);
            const double white = contrast::contrastRatio(RgbaColor::rgb(1, 1, 1), fill);
            EXPECT_GE(contrast::contrastRatio(ink, fill), contrast::kTextContrast)
                << rawValue(palette) << " " << i << " " << fill.toHex();
            EXPECT_EQ(ink == RgbaColor::rgb(1, 1, 1), white >= contrast::kTextContrast) << fill.toHex();
        }
    }
}

}  // namespace
