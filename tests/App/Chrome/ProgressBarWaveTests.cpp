/*
 * The progress bar's gradient is checked as a function of phase, together with the brand colour,
 * the mapping from time to phase and the lookup of icon names. Time is reduced to a phase that
 * repeats, and the phase then shapes the opacity of evenly spaced stops.
 */
#include "App/Chrome/ProgressBarWave.h"
#include "App/Chrome/SymbolIcons.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using namespace ombrel::chrome;

TEST(ProgressBarWave, TwentyOneStopsFromClearToNearlyFullBrand) {
    for (const double phase : {0.0, 0.1, 0.25, 0.5, 0.75, 0.999}) {
        const auto stops = progress_bar_wave::stops(phase);
        ASSERT_EQ(stops.size(), 21u);
        for (std::size_t i = 0; i < stops.size(); ++i) {
            EXPECT_NEAR(stops[i].location, i * 0.05, 1e-12);
            EXPECT_EQ(stops[i].color.red, kOmbrelBrand.red);
            EXPECT_EQ(stops[i].color.green, kOmbrelBrand.green);
            EXPECT_EQ(stops[i].color.blue, kOmbrelBrand.blue);
            EXPECT_GE(stops[i].color.alpha, 0.0);
            // Opacity is the location times a factor between 0.65 and 1, so it cannot exceed the
            // location; at the last stop, location 1, it is that factor itself.
            EXPECT_LE(stops[i].color.alpha, stops[i].location + 1e-12);
        }
        EXPECT_EQ(stops.front().color.alpha, 0.0);
        EXPECT_GE(stops.back().color.alpha, 0.65);
        EXPECT_LE(stops.back().color.alpha, 1.0);
        // One period later the wave is the same.
        const auto later = progress_bar_wave::stops(phase + 1.0);
        for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_NEAR(later[i].color.alpha, stops[i].color.alpha, 1e-9);
    }
    // Middle stop at phase 0: t = 0.5, wave = 0.5 sin(3π) + 0.5 = 0.5.
    EXPECT_NEAR(progress_bar_wave::stops(0.0)[10].color.alpha, 0.5 * (0.65 + 0.35 * 0.5), 1e-12);
}

TEST(ProgressBarWave, BrandIsSrgb76_140_43AndPhaseRepeatsEvery1_4Seconds) {
    EXPECT_EQ(std::lround(kOmbrelBrand.red * 255), 76);
    EXPECT_EQ(std::lround(kOmbrelBrand.green * 255), 140);
    EXPECT_EQ(std::lround(kOmbrelBrand.blue * 255), 43);
    EXPECT_EQ(kOmbrelBrand.alpha, 1.0);
    EXPECT_NEAR(progress_bar_wave::phaseAt(0.7), 0.5, 1e-12);
    // 2.1 / 1.4 = 1.5, and only the fraction 0.5 is kept.
    EXPECT_NEAR(progress_bar_wave::phaseAt(2.1), 0.5, 1e-9);
    // A full period wraps to 0 and does not read as 1.
    EXPECT_NEAR(progress_bar_wave::phaseAt(1.4), 0.0, 1e-9);
}

TEST(SymbolIcons, KnownSymbolsHaveThemeIconsAndUnknownOnesAPlaceholder) {
    EXPECT_EQ(iconNameForSymbol("chevron.left"), "go-previous-symbolic");
    EXPECT_EQ(iconNameForSymbol("arrow.clockwise"), "view-refresh-symbolic");
    EXPECT_EQ(iconNameForSymbol("no.such.symbol"), "image-missing-symbolic");
}
