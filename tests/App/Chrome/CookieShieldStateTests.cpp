/*
 * Tables of site flags are turned into the shield's complete look, and the pulse animation is
 * checked as plain data, with no widget or clock involved. The look depends on the three flags and
 * on whether the shield sits in settings, with a disabled site taking precedence over a past or
 * present rejection.
 */
#include "App/Chrome/CookieShieldState.h"

#include <gtest/gtest.h>

using namespace ombrel::chrome;

TEST(CookieShield, LookFollowsTheSitesFlags) {
    struct Case {
        const char* what;
        // In order: disabled for the site, rejected on this load, handled on an earlier visit.
        CookieShieldFlags flags;
        bool settings;
        std::string symbol;
        ShieldTint icon, track;
        bool knobRight;
        std::string help;
    };
    const Case cases[] = {
        {"disabled", {true, false, false}, false, "shield", ShieldTint::orange, ShieldTint::orangeDimmed, false,
         "Cookie auto-reject disabled (click to re-enable)"},
        {"disabled wins over a rejection", {true, true, true}, false, "shield", ShieldTint::orange,
         ShieldTint::orangeDimmed, false, "Cookie auto-reject disabled (click to re-enable)"},
        {"rejected on this load", {false, true, false}, false, "shield.fill", ShieldTint::brand, ShieldTint::brand, true,
         "Cookies auto-rejected (click to disable)"},
        {"rejected now and before: never the checkmark", {false, true, true}, false, "shield.fill", ShieldTint::brand,
         ShieldTint::brand, true, "Cookies auto-rejected (click to disable)"},
        {"handled on an earlier visit", {false, false, true}, false, "checkmark.shield", ShieldTint::brand,
         ShieldTint::brand, true, "Cookies were rejected previously"},
        {"neither", {false, false, false}, false, "shield.fill", ShieldTint::brand, ShieldTint::brand, true,
         "Cookies were rejected previously"},
        {"settings mode greys it", {true, false, false}, true, "shield", ShieldTint::secondaryDimmed,
         ShieldTint::grayDimmed, false, "Cookie auto-reject disabled (click to re-enable)"},
    };
    for (const auto& c : cases) {
        const auto look = cookie_shield::look(c.flags, c.settings);
        EXPECT_EQ(look.symbol, c.symbol) << c.what;
        EXPECT_EQ(look.iconTint, c.icon) << c.what;
        EXPECT_EQ(look.trackTint, c.track) << c.what;
        EXPECT_EQ(look.knobOnRight, c.knobRight) << c.what;
        EXPECT_EQ(look.helpText, c.help) << c.what;
        // Clicks and opacity depend on settings mode alone, so they are derived here and have no
        // column in the table.
        EXPECT_EQ(look.clickable, !c.settings) << c.what;
        EXPECT_EQ(look.opacity, c.settings ? 0.5 : 1.0) << c.what;
    }
}

TEST(CookieShield, PulsesOnlyForARejectionWhereRejectionIsOnAndRestsAtOne) {
    // The first argument says that a rejection is now reported, the second that the site is
    // disabled.
    EXPECT_TRUE(cookie_shield::pulsesOn(true, false));
    EXPECT_FALSE(cookie_shield::pulsesOn(false, false));  // true → false never pulses
    EXPECT_FALSE(cookie_shield::pulsesOn(true, true));    // disabled site
    const auto& steps = cookie_shield::pulseSteps();
    // This must be fatal, because front and back on an empty list are undefined.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps.front(), (PulseStep{0.0, 0.15, 1.3}));
    EXPECT_EQ(steps.back().scale, 1.0);
    // A step may not start before the previous one ends: the first runs from 0.0 for 0.15, so the
    // second starts at 0.15 or later. The 1e-9 absorbs rounding in the sum.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].at, steps[i - 1].at + steps[i - 1].duration - 1e-9);
}
