#include "App/Chrome/AttentionAnimation.h"
#include "App/Chrome/PinTutorial.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/ManualScheduler.h"

#include <gtest/gtest.h>


using namespace ombrel;
using namespace ombrel::chrome;
using namespace ombrel::chrome::attention;

TEST(AttentionCurves, EaseCurvesRunFromZeroToOneWithTheirShape) {
    for (auto* curve : {&easeInOut, &easeIn, &easeOut}) {
        EXPECT_NEAR(curve(0.0), 0.0, 1e-9);
        EXPECT_NEAR(curve(1.0), 1.0, 1e-9);
        EXPECT_NEAR(curve(-2.0), 0.0, 1e-9);
        EXPECT_NEAR(curve(3.0), 1.0, 1e-9);
        double last = 0.0;
        for (double t = 0.05; t <= 1.0; t += 0.05) {
            EXPECT_GE(curve(t), last);
            last = curve(t);
        }
    }
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(easeIn(0.3), 0.3);
    EXPECT_GT(easeOut(0.3), 0.3);
}

TEST(CrayonCircle, DrawsItselfOnceFromItsStartInEightTenthsOfASecond) {
    struct Case {
        double start, elapsed, expected;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0}, {0.0, 0.4, 0.5}, {0.0, 0.8, 1.0}, {0.0, 5.0, 1.0},
        // A circle created full shows at once, without drawing.
        {1.0, 0.0, 1.0}, {0.5, 0.4, 0.75},
    };
    for (const auto& c : cases) EXPECT_NEAR(crayonProgress(c.start, c.elapsed), c.expected, 1e-6) << c.start << " " << c.elapsed;
    // Never quite round: 3 % taller than wide at rest.
    for (double p : {0.0, 1.0}) {
        EXPECT_NEAR(crayonScale(p).x, 1.0, 1e-9);
        EXPECT_NEAR(crayonScale(p).y, 1.03, 1e-9);
    }
}

TEST(ChatHalo, EnvelopeFadesInDipsTwiceAndThenHoldsFull) {
    struct Case {
        double t, expected;
    };
    const Case cases[] = {
        {0.0, 0.0}, {0.35, 1.0}, {1.0, 1.0}, {1.8, 1.0}, {2.0, 0.725}, {2.2, 0.45}, {2.6, 1.0},
        {4.4, 1.0}, {4.8, 0.45}, {5.2, 1.0}, {9.0, 1.0}, {60.0, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(haloMaster(c.t), c.expected, 1e-6) << c.t;
    // Removed in its first 0.35 s, it never reached full opacity.
    for (double t = 0.0; t < 0.35; t += 0.01) EXPECT_LT(haloMaster(t), 1.0);
}

TEST(ChatHalo, RingTurnsAndShadowsPulseForever) {
    EXPECT_NEAR(haloSweep(0.0), 0.0, 1e-9);
    EXPECT_NEAR(haloSweep(1.1), 180.0, 1e-9);
    EXPECT_NEAR(haloSweep(2.2 + 0.55), 90.0, 1e-9);  // starts again from 0 each turn
    EXPECT_NEAR(haloGlow(0.0), 0.0, 1e-9);
    EXPECT_NEAR(haloGlow(0.9), 1.0, 1e-9);
    EXPECT_NEAR(haloGlow(1.8), 0.0, 1e-9);
    EXPECT_NEAR(haloGlow(100 * 1.8 + 0.9), 1.0, 1e-6);  // still pulsing long after the envelope
    const auto weak = haloShadows(0.0), strong = haloShadows(1.0);
    EXPECT_DOUBLE_EQ(weak.purpleOpacity, 0.25);
    EXPECT_DOUBLE_EQ(weak.purpleRadius, 4);
    EXPECT_DOUBLE_EQ(weak.cyanOpacity, 0.18);
    EXPECT_DOUBLE_EQ(weak.cyanRadius, 6);
    EXPECT_DOUBLE_EQ(strong.purpleOpacity, 0.55);
    EXPECT_DOUBLE_EQ(strong.purpleRadius, 7);
    EXPECT_DOUBLE_EQ(strong.cyanOpacity, 0.4);
    EXPECT_DOUBLE_EQ(strong.cyanRadius, 11);
    EXPECT_NEAR(haloFadeOut(0.0), 1.0, 1e-9);
    EXPECT_NEAR(haloFadeOut(0.6), 0.0, 1e-9);
    // A radius too big for the box makes a capsule.
    EXPECT_DOUBLE_EQ(clampedCornerRadius(12, 40, 16), 8);
    EXPECT_DOUBLE_EQ(clampedCornerRadius(12, 40, 40), 12);
}

TEST(ChatHalo, FlickerStaysWithinItsRangesIncludingTheEnds) {
    // A generator that answers the ends of each range in turn, then its middle.
    std::vector<std::pair<double, double>> asked;
    int call = 0;
    HaloFlicker flicker([&](double lo, double hi) {
        asked.emplace_back(lo, hi);
        const int pick = call++ / 2 % 3;
        return pick == 0 ? lo : pick == 1 ? hi : (lo + hi) / 2;
    });
    for (double t = 0.0; t < 20.0; t += 1.0 / 60) {
        const double value = flicker.opacity(t);
        if (t >= HaloFlicker::kMaxDuration) {
            EXPECT_GE(value, HaloFlicker::kMinOpacity - 1e-9) << t;
            EXPECT_LE(value, HaloFlicker::kMaxOpacity + 1e-9) << t;
        }
    }
    // Duration and opacity are asked in turn, each from its closed range; a pass lasts
    // at least 0.18 s, so 20 s take at most 112 passes.
    ASSERT_GE(asked.size(), 2 * 44u);
    ASSERT_LE(asked.size(), 2 * 112u);
    for (std::size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i], i % 2 == 0 ? std::make_pair(0.18, 0.45) : std::make_pair(0.25, 0.75));
    // The first pass starts from an unlit glow and ends at the first pick.
    HaloFlicker fixed([](double, double hi) { return hi == 0.45 ? 0.2 : 0.6; });
    EXPECT_NEAR(fixed.opacity(0.0), 0.0, 1e-9);
    EXPECT_NEAR(fixed.opacity(0.1), 0.3, 1e-6);
    EXPECT_NEAR(fixed.opacity(0.2), 0.6, 1e-9);
    EXPECT_NEAR(fixed.opacity(7.3), 0.6, 1e-9);  // catching up over skipped frames
}

TEST(ButtonRipple, RingsGrowFadeAndStaySpreadOverTheCycle) {
    SoundRipple ripple{20, 10};
    // At phase 0 the three rings are a third of a cycle apart.
    const auto rings = soundRippleRings(ripple, 100, 50, 0.0);
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[0].rect, (ChromeRect{90, 45, 20, 10}));
    EXPECT_DOUBLE_EQ(rings[0].cornerRadius, 10);
    EXPECT_DOUBLE_EQ(rings[0].opacity, 0.4);
    EXPECT_DOUBLE_EQ(rings[0].lineWidth, 2);
    const double d = 25.0 / 3;
    EXPECT_NEAR(rings[1].rect.x, 90 - d, 1e-9);
    EXPECT_NEAR(rings[1].rect.width, 20 + 2 * d, 1e-9);
    EXPECT_NEAR(rings[1].cornerRadius, 10 + d, 1e-9);
    EXPECT_NEAR(rings[1].opacity, (1 - 1.0 / 3) * 0.4, 1e-9);
    // Half a cycle on, ring 0 is halfway out; a whole cycle on it starts again.
    EXPECT_NEAR(soundRippleRings(ripple, 100, 50, 1.0)[0].rect.x, 90 - 12.5, 1e-9);
    EXPECT_EQ(soundRippleRings(ripple, 100, 50, 2.0)[0].rect, rings[0].rect);
    // Scale grows the box, the spread, the radius and the line.
    SoundRipple big{20, 10, 2.0};
    const auto scaled = soundRippleRings(big, 0, 0, 0.5);
    EXPECT_NEAR(scaled[0].rect.width, 40 + 2 * 25 * 0.25 * 2, 1e-9);
    EXPECT_DOUBLE_EQ(scaled[0].lineWidth, 4);
}

// Three rings shrink onto the button from far outside while they fade in and turn hue,
// then fade out: with the button 34 by 32 (diameter 40) ring 1 starts 900 across and ends
// 40 across, ring 2 ends 30 and ring 3 ends 20.
TEST(ButtonRipple, TheLandingRippleIsThreeRingsShrinkingOntoTheButton) {
    const auto start = downloadLandingRings(40, 0.0);
    ASSERT_EQ(start.size(), 3u);
    EXPECT_DOUBLE_EQ(start[0].diameter, 900);
    EXPECT_DOUBLE_EQ(start[1].diameter, 900 * 0.75);
    EXPECT_DOUBLE_EQ(start[2].diameter, 450);
    for (const auto& ring : start) EXPECT_DOUBLE_EQ(ring.opacity, 0.0);
    EXPECT_DOUBLE_EQ(start[0].hue, 1.05);
    EXPECT_NEAR(start[1].hue, 0.2, 1e-9);
    EXPECT_NEAR(start[2].hue, 0.35, 1e-9);

    const auto landed = downloadLandingRings(40, 0.8);
    const double diameters[] = {40, 30, 20}, opacities[] = {0.8, 0.88, 0.96}, lines[] = {4, 2.25, 1};
    const double saturations[] = {0.7, 0.6, 0.5}, hues[] = {0.55, 0.7, 0.85};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(landed[i].diameter, diameters[i], 1e-9);
        EXPECT_NEAR(landed[i].opacity, opacities[i], 1e-9);
        EXPECT_NEAR(landed[i].lineWidth, lines[i], 1e-9);
        EXPECT_NEAR(landed[i].hue, hues[i], 1e-9);
        EXPECT_DOUBLE_EQ(landed[i].saturation, saturations[i]);
    }
    // On the way in the rings only shrink and brighten.
    const auto midway = downloadLandingRings(40, 0.4);
    EXPECT_LT(midway[0].diameter, start[0].diameter);
    EXPECT_GT(midway[0].diameter, landed[0].diameter);
    EXPECT_GT(midway[0].opacity, 0.0);
    EXPECT_LT(midway[0].opacity, 0.8);
    // Then they fade where they landed, gone 1.1 s after they appeared.
    const auto fading = downloadLandingRings(40, 0.95);
    EXPECT_DOUBLE_EQ(fading[0].diameter, 40);
    EXPECT_LT(fading[0].opacity, 0.8);
    for (const double t : {kLandingSplashEnd, 10.0})
        for (const auto& ring : downloadLandingRings(40, t)) EXPECT_NEAR(ring.opacity, 0.0, 1e-9);
}

namespace {

class PinTutorialTest : public ombrel::test::SettingsManagerTest {
protected:
    platform::ManualScheduler scheduler;
    std::unique_ptr<SettingsManager> settings = open();
    PinTutorial tutorial{*settings, scheduler};
};

}  // namespace

TEST_F(PinTutorialTest, StartsOnceStoresSeenAtOnceAndBringsTheBubbleLater) {
    int changes = 0;
    tutorial.changed().connect([&] { ++changes; });
    tutorial.maybeShow();
    EXPECT_TRUE(tutorial.showsCircle());
    EXPECT_FALSE(tutorial.showsCallout());
    EXPECT_TRUE(settings->hasSeenPinTutorial.get());
    // The flag reached the defaults store: a later launch does not show it again.
    EXPECT_TRUE(open()->hasSeenPinTutorial.get());
    // Showing the button again while it runs neither restarts nor stores anything.
    tutorial.maybeShow();
    scheduler.advance(0.79);
    EXPECT_FALSE(tutorial.showsCallout());
    scheduler.advance(0.02);
    EXPECT_TRUE(tutorial.showsCallout());
    EXPECT_EQ(changes, 2);
    // "Got it" hides the circle as well.
    tutorial.dismiss();
    EXPECT_FALSE(tutorial.showsCircle() || tutorial.showsCallout());
    tutorial.maybeShow();
    EXPECT_FALSE(tutorial.showsCircle());
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 3);
}

TEST_F(PinTutorialTest, SeenBeforeShowsNothingAndEarlyDismissKeepsTheBubbleAway) {
    settings->hasSeenPinTutorial = true;
    tutorial.maybeShow();
    EXPECT_FALSE(tutorial.showsCircle());
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);

    settings->hasSeenPinTutorial = false;
    tutorial.maybeShow();
    tutorial.dismiss();
    scheduler.advance(1.0);
    EXPECT_FALSE(tutorial.showsCallout());
}
