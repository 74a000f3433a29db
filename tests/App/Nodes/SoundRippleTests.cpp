/*
 * Checks the geometry and the timing of the sound ripple with plain numbers, without drawing
 * anything. The ring functions take a spec, a phase and a centre and are tested as pure
 * arithmetic. The clock needs time, so it gets a manual scheduler, and each advance() is a step of
 * simulated seconds. Its state carries over from step to step, so the order of calls in that test
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "App/Nodes/SoundRipple.h"
#include "Platform/ManualScheduler.h"

using namespace ombrel;

TEST(SoundRipple, RingsOfACardAtPhaseZeroAndHalfACycleLater) {
    for (const double s : {1.0, 0.5, 1.7}) {
        SoundRippleSpec ripple;
        ripple.scale = s;
        // 190 by 160 is the 140 by 110 outline plus the farthest ring distance of 25 on both
        // sides.
        EXPECT_NEAR(SoundRipple::frameSize(ripple).width, 190 * s, 1e-9);
        EXPECT_NEAR(SoundRipple::frameSize(ripple).height, 160 * s, 1e-9);

        const Point centre{300, 200};
        const auto rings = SoundRipple::rings(ripple, 0.0, centre);
        ASSERT_EQ(rings.size(), 3u);
        // Ring i starts at progress i/3. Distance is 25 times the progress, opacity is 0.4 times
        // what is left of it, and the corner radius is 10 plus the distance. Opacity is the one
        // column that does not scale.
        const double expected[][3] = {{0, 0.4, 10}, {25.0 / 3, 0.4 * 2 / 3, 10 + 25.0 / 3}, {50.0 / 3, 0.4 / 3, 10 + 50.0 / 3}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(rings[i].distance, expected[i][0] * s, 1e-9);
            EXPECT_NEAR(rings[i].opacity, expected[i][1], 1e-9);
            EXPECT_NEAR(rings[i].cornerRadius, expected[i][2] * s, 1e-9);
            EXPECT_NEAR(rings[i].rect.width, 140 * s + 2 * rings[i].distance, 1e-9);
            EXPECT_NEAR(rings[i].rect.height, 110 * s + 2 * rings[i].distance, 1e-9);
            EXPECT_NEAR(rings[i].rect.x + rings[i].rect.width / 2, centre.x, 1e-9);
            EXPECT_NEAR(rings[i].rect.y + rings[i].rect.height / 2, centre.y, 1e-9);
            EXPECT_NEAR(rings[i].lineWidth, 2 * s, 1e-9);
        }
        // One second on (half of a 2-second cycle): ring 0 is half way out, and the
        // ring that was two thirds out has started again near the outline.
        const auto later = SoundRipple::rings(ripple, SoundRipple::phase(1.0, 2.0), centre);
        EXPECT_NEAR(later[0].progress, 0.5, 1e-9);
        EXPECT_NEAR(later[0].opacity, 0.2, 1e-9);
        // 2/3 + 1/2 = 7/6, which wraps to 1/6.
        EXPECT_NEAR(later[2].progress, 1.0 / 6, 1e-9);
    }
    SoundRippleSpec none;
    none.ringCount = 0;
    EXPECT_TRUE(SoundRipple::rings(none, 0.3, {0, 0}).empty());
    for (const double t : {0.0, 1.999999, 2.0, 4.5, 1e9 + 0.25})
        EXPECT_TRUE(SoundRipple::phase(t, 2.0) >= 0 && SoundRipple::phase(t, 2.0) < 1) << t;
    EXPECT_NEAR(SoundRipple::phase(4.5, 2.0), 0.25, 1e-12);
}

TEST(SoundRipple, ClockRunsOnlyWhileACardPlaysAndKeepsThemInStep) {
    platform::ManualScheduler scheduler;
    SoundRippleClock clock(scheduler);
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.badgeScale(a), 1.0);

    clock.setPlaying({a});
    EXPECT_TRUE(clock.isRunning());
    EXPECT_NEAR(clock.pulse(a), 0.0, 1e-12);
    scheduler.advance(0.4);
    EXPECT_NEAR(clock.pulse(a), 0.5, 1e-9) << "half grown half way through the stretch";
    scheduler.advance(0.4);
    EXPECT_NEAR(clock.badgeScale(a), 1.15, 1e-9) << "fully grown after 0.8 s";
    scheduler.advance(0.8);
    EXPECT_NEAR(clock.badgeScale(a), 1.0, 1e-9) << "back after another 0.8 s";

    // A second card joins: its badge starts its own pulse, the rings share one phase.
    clock.setPlaying({a, b});
    scheduler.advance(0.8);
    EXPECT_NEAR(clock.badgeScale(b), 1.15, 1e-9);
    // Card a has run for 2.4 s, one and a half pulses of 1.6 s, so it peaks together with b, which
    // joined at 1.6 s.
    EXPECT_NEAR(clock.badgeScale(a), 1.15, 1e-9);
    const double phase = clock.phase();
    scheduler.advance(0.5);
    // Half a second is a quarter of the 2-second cycle. Adding 1 before fmod keeps the difference
    // positive if the phase wraps in between.
    EXPECT_NEAR(std::fmod(clock.phase() - phase + 1, 1.0), 0.25, 1e-9);

    // Sound stops: that card's badge is gone; once none plays no more frames are needed.
    clock.setPlaying({b});
    EXPECT_FALSE(clock.isPlaying(a));
    EXPECT_EQ(clock.badgeScale(a), 1.0);
    EXPECT_TRUE(clock.isRunning());
    clock.setPlaying({});
    EXPECT_FALSE(clock.isRunning());
    // Starting again starts the pulse again.
    scheduler.advance(0.3);
    // The 0.3 s spent stopped must not count towards the new pulse.
    clock.setPlaying({a});
    EXPECT_NEAR(clock.pulse(a), 0.0, 1e-12);
}
