/*
 * Turns elapsed seconds into the numbers the attention effects are drawn from: opacities, scales,
 * angles and rings. The three easing curves share one cubic Bézier solver, and an effect that
 * eases first maps its time to a fraction of a step, then blends two values by the eased fraction.
 * Results depend on the arguments alone, except in HaloFlicker, which keeps its current pass
 * between calls and so needs times that never go back.
 */
#include "App/Chrome/AttentionAnimation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ombrel::chrome::attention {

namespace {


/// y on the cubic Bézier timing curve (0,0) (x1,y1) (x2,y2) (1,1) at x = t.
double timingCurve(double x1, double y1, double x2, double y2, double t) {
    // Outside 0…1 the end values hold, so callers can pass a time before a step's start or long
    // after its end without clamping it.
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    // One coordinate of the curve at parameter s. The start point 0 adds nothing and the end point
    // 1 leaves s³, so only the two control values are passed.
    const auto coordinate = [](double a, double b, double s) {
        const double u = 1.0 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // The curve's x grows with its parameter: bisection finds the parameter for t.
    double lo = 0.0, hi = 1.0, s = t;
    // Each round halves the interval, so 40 rounds leave a width of about 1e-12. For easeInOut at
    // t = 0.5 the parameter is 0.5 by symmetry, and so is y.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coordinate(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return coordinate(y1, y2, (lo + hi) / 2);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

double easeInOut(double t) { return timingCurve(0.42, 0.0, 0.58, 1.0, t); }
double easeIn(double t) { return timingCurve(0.42, 0.0, 1.0, 1.0, t); }
double easeOut(double t) { return timingCurve(0.0, 0.0, 0.58, 1.0, t); }

double crayonProgress(double start, double elapsed) {
    if (start >= 1.0) return 1.0;
    // A start of 0.25 after 0.4 s is half way through the drawing: 0.25 + 0.75 × 0.5 = 0.625.
    return lerp(start, 1.0, easeInOut(elapsed / kCrayonDrawDuration));
}

Scale crayonScale(double p) {
    // The squash is the same at p = 0 and p = 1 (x 1, y 1.03); at p = 0.25 it is x 1.03, y 1.
    return {1.0 + 0.03 * std::sin(2 * std::numbers::pi * p), 1.0 + 0.03 * std::cos(2 * std::numbers::pi * p)};
}

double haloMaster(double t) {
    struct Step {
        double at, duration, to;
        double (*curve)(double);
    };
    static constexpr Step steps[] = {
        {0.0, 0.35, 1.0, easeOut}, {1.8, 0.4, 0.45, easeInOut}, {2.2, 0.4, 1.0, easeInOut},
        {4.4, 0.4, 0.45, easeInOut}, {4.8, 0.4, 1.0, easeInOut},
    };
    // Each step starts from wherever the one before had got to.
    double value = 0.0;
    // The steps must stay in time order, because the first one not yet begun ends the walk. A
    // finished step's curve gives 1 and leaves its target as the value. At t = 2.0 the first step
    // has left 1 and the second is half way to 0.45, which gives 0.725.
    for (const auto& step : steps) {
        if (t < step.at) break;
        value = lerp(value, step.to, step.curve((t - step.at) / step.duration));
    }
    return value;
}

double haloSweep(double t) {
    if (t <= 0) return 0.0;
    // At 3.3 s the remainder is 1.1, half a turn, so 180 degrees.
    return std::fmod(t, 2.2) / 2.2 * 360.0;
}

double haloGlow(double t) {
    if (t <= 0) return 0.0;
    const double phase = std::fmod(t, 1.8);
    // The second half runs the rise backwards, so 1.35 s gives the same 0.5 as 0.45 s and the
    // value meets itself at both joins.
    return phase < 0.9 ? easeInOut(phase / 0.9) : easeInOut(1.0 - (phase - 0.9) / 0.9);
}

HaloShadows haloShadows(double glow) {
    return {lerp(0.25, 0.55, glow), lerp(4, 7, glow), lerp(0.18, 0.4, glow), lerp(6, 11, glow)};
}

double haloFadeOut(double sinceRemoval) { return 1.0 - easeOut(sinceRemoval / kHaloFadeOut); }

double clampedCornerRadius(double radius, double width, double height) {
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs bounds in order; a box
    // without area gets radius 0.
    return std::clamp(radius, 0.0, std::max(0.0, std::min(width, height) / 2));
}

// The generator is called at once, so it must not be empty. Both opacities are still 0 here, so
// the first pass rises from 0, below kMinOpacity.
HaloFlicker::HaloFlicker(Random random) : random_(std::move(random)) { next(0.0); }

void HaloFlicker::next(double start) {
    // The old target becomes the new start before it is replaced, which keeps the opacity free of
    // jumps. The duration is drawn before the opacity, an order a scripted generator has to
    // follow.
    from_ = to_;
    start_ = start;
    duration_ = random_(kMinDuration, kMaxDuration);
    to_ = random_(kMinOpacity, kMaxOpacity);
}

double HaloFlicker::opacity(double t) {
    // A frame that skipped whole passes catches up: each pass ends where the next starts.
    while (t >= start_ + duration_) next(start_ + duration_);
    return lerp(from_, to_, easeInOut((t - start_) / duration_));
}

std::vector<RippleRing> soundRippleRings(const SoundRipple& r, double cx, double cy, double seconds) {
    std::vector<RippleRing> rings;
    // Also keeps the divisions below from dividing by zero.
    if (r.ringCount <= 0 || r.cycleDuration <= 0) return rings;
    const double phase = std::fmod(std::max(0.0, seconds), r.cycleDuration) / r.cycleDuration;
    const double w = r.width * r.scale, h = r.height * r.scale;
    for (int i = 0; i < r.ringCount; ++i) {
        // The rings are spread evenly over the cycle and whole turns are taken off: with 3 rings
        // and phase 0.5 they stand at 0.5, 0.833 and 0.167.
        double p = phase + static_cast<double>(i) / r.ringCount;
        p -= std::floor(p);
        // A ring's opacity nears 0 as p nears 1, so its return to the button's edge is not seen as
        // a jump.
        const double d = r.maxRippleDistance * p * r.scale;
        rings.push_back({{cx - w / 2 - d, cy - h / 2 - d, w + 2 * d, h + 2 * d},
                         r.cornerRadius * r.scale + d,
                         (1.0 - p) * 0.4,
                         2.0 * r.scale});
    }
    return rings;
}

std::vector<LandingRing> downloadLandingRings(double diameter, double t) {
    t = std::max(t, 0.0);
    // The whole ripple's scale, opacity and first hue.
    const double in = easeIn(std::min(t / 0.8, 1.0));
    const double scale = lerp(22.5, 1.0, in), hue = lerp(1.05, 0.55, in);
    // Both branches give 0.8 at 0.8 s, so the fade out starts where the fade in ended; it reaches
    // 0 at 1.1 s.
    const double opacity = t < 0.8 ? lerp(0.0, 0.8, in) : lerp(0.8, 0.0, easeOut(std::min((t - 0.8) / 0.3, 1.0)));
    struct Ring {
        double hueShift, saturation, brightness, lineWidth, scale, opacity;
    };
    static constexpr Ring kRings[] = {
        {0.0, 0.7, 0.9, 4, 1.0, 1.0},
        {0.15, 0.6, 0.85, 3, 0.75, 1.1},
        {0.3, 0.5, 0.8, 2, 0.5, 1.2},
    };
    std::vector<LandingRing> rings;
    for (const auto& ring : kRings) {
        // The hue starts past 1, so a shifted one is wrapped: the third ring begins at 1.05 + 0.3
        // = 1.35, which becomes 0.35.
        const double ringScale = scale * ring.scale;
        // The first ring's hue as it is; the others' the remainder of a turn.
        const double ringHue = ring.hueShift == 0.0 ? hue : std::fmod(hue + ring.hueShift, 1.0);
        rings.push_back({diameter * ringScale, ring.lineWidth * ringScale, std::min(opacity * ring.opacity, 1.0),
                         ringHue, ring.saturation, ring.brightness});
    }
    return rings;
}

}  // namespace ombrel::chrome::attention
