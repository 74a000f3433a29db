#include "App/Suggestions/SuggestionPillEntrance.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(SuggestionPillEntrance, AFreshPillWipesInThenItsDecorationFadesAPlainOneIsShownAtOnce) {
    const struct {
        double at;
        bool fresh;
        double progress;
        double decoration;
    } cases[] = {
        {0.0, false, 1.25, 0.0},  {5.0, false, 1.25, 0.0},
        {0.0, true, 0.0, 1.0},    {0.15, true, 0.0, 1.0},   // hidden on its first frame, until the delay
        {0.75, true, 0.625, 1.0},                            // half way, by symmetry of the curve
        {1.35, true, 1.25, 1.0},  {1.6, true, 1.25, 1.0},    // fully shown, still lit
        {2.2, true, 1.25, 0.0},   {9.0, true, 1.25, 0.0},
    };
    for (const auto& c : cases) {
        const auto look = suggestion_pill::lookAt(c.at, c.fresh);
        EXPECT_NEAR(look.progress, c.progress, 1e-6) << c.at << (c.fresh ? " fresh" : "");
        EXPECT_NEAR(look.decoration, c.decoration, 1e-6) << c.at << (c.fresh ? " fresh" : "");
    }
    // Fully visible (progress past 1) before 1.35 s; fading between 1.6 and 2.2 s.
    EXPECT_GE(suggestion_pill::lookAt(1.3, true).progress, 1.0);
    const double fading = suggestion_pill::lookAt(1.9, true).decoration;
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, 1.0);
    EXPECT_FALSE(suggestion_pill::isSettled(2.1, true));
    EXPECT_TRUE(suggestion_pill::isSettled(2.2, true));
    EXPECT_TRUE(suggestion_pill::isSettled(0.0, false));
}
