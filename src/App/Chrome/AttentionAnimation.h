#pragma once

#include "App/Chrome/ChromeGeometry.h"

#include <functional>
#include <vector>

namespace ombrel::chrome {

/// The animation curves of the attention effects (tutorial circles, the chat halo, the
/// button ripples) as pure functions of the seconds since an effect appeared. The
/// widgets read the frame clock and draw what these say; they ask for frames only
/// while `isSettled` says something still moves.
namespace attention {

/// The standard timing curves on 0…1 (cubic Bézier through (0,0) and (1,1)).
double easeInOut(double t);
double easeIn(double t);
double easeOut(double t);

// ---- Crayon circle ------------------------------------------------------------------
inline constexpr double kCrayonDrawDuration = 0.8;
/// The drawn fraction of the circle `elapsed` seconds after it appeared, starting at
/// `start`: it grows to 1 in 0.8 s, ease-in-out; a circle that starts full stays full.
double crayonProgress(double start, double elapsed);
/// The circle's squash for a stored progress `p`: x 1 + 0.03 sin 2πp, y 1 + 0.03 cos 2πp.
struct Scale {
    double x = 1.0;
    double y = 1.0;
};
Scale crayonScale(double storedProgress);

// ---- Chat halo ----------------------------------------------------------------------
/// The halo's overall opacity: fades in over 0.35 s, dips to 0.45 at 1.8 s and at
/// 4.4 s (0.4 s down, 0.4 s up), and holds at 1 from 5.2 s on.
double haloMaster(double elapsed);
inline constexpr double kHaloEnvelopeEnd = 5.2;
/// The gradient's rotation in degrees: one clockwise turn every 2.2 s, from 0 again.
double haloSweep(double elapsed);
/// The shadows' swell, 0 (weak) to 1 (strong), 0.9 s each way, forever.
double haloGlow(double elapsed);
/// The two coloured shadows for a swell: opacity and blur radius of each.
struct HaloShadows {
    double purpleOpacity, purpleRadius, cyanOpacity, cyanRadius;
};
HaloShadows haloShadows(double glow);
/// The halo fades out over 0.6 s (ease-out) once its owner takes it away.
inline constexpr double kHaloFadeOut = 0.6;
double haloFadeOut(double sinceRemoval);
/// A corner radius the box can carry: at most half its smaller side.
double clampedCornerRadius(double radius, double width, double height);

/// The irregular flicker of the white glow behind the ring: every 0.18 s to 0.45 s it
/// heads, ease-in-out, for a new opacity between 0.25 and 0.75. `random(lo, hi)` gives
/// a uniform value in the closed range (the system's generator in the widget, a script
/// in tests).
class HaloFlicker {
public:
    using Random = std::function<double(double lo, double hi)>;
    explicit HaloFlicker(Random random);
    /// The glow's opacity `elapsed` seconds after the halo appeared (never decreasing
    /// `elapsed` between calls).
    double opacity(double elapsed);
    static constexpr double kMinDuration = 0.18, kMaxDuration = 0.45;
    static constexpr double kMinOpacity = 0.25, kMaxOpacity = 0.75;

private:
    void next(double start);
    Random random_;
    double from_ = 0.0, to_ = 0.0, start_ = 0.0, duration_ = 0.0;
};

// ---- Button ripples -----------------------------------------------------------------
/// One ring of the expanding-rings ripple: its rectangle (around the centre), corner
/// radius, stroke opacity and width.
struct RippleRing {
    ChromeRect rect;
    double cornerRadius;
    double opacity;
    double lineWidth;
};
struct SoundRipple {
    double width, height;
    double scale = 1.0;
    int ringCount = 3;
    double maxRippleDistance = 25.0;
    double cornerRadius = 10.0;
    double cycleDuration = 2.0;
};
/// The rings at `seconds` of a steady clock, centred on (cx, cy): ring i at progress
/// p = frac(phase + i / count) grows by d = distance × p × scale on each side, has
/// corner radius radius × scale + d, opacity (1 − p) × 0.4 and width 2 × scale.
std::vector<RippleRing> soundRippleRings(const SoundRipple& ripple, double cx, double cy, double seconds);

/// One ring of the one-shot landing ripple of a download: a stroked circle of this
/// diameter and line width (both scaled with the ring), its opacity, and its colour as a
/// hue (0…1, a full turn past 1), saturation and brightness.
struct LandingRing {
    double diameter, lineWidth, opacity;
    double hue, saturation, brightness;
};
/// The three rings (lowest first) of the landing ripple of a button `diameter` across
/// (its larger side plus 6), `elapsed` seconds after it appeared: they shrink onto the
/// button from far outside (22.5, 16.875 and 11.25 times its size to 1, 0.75 and 0.5
/// times it) while they fade in and turn hue, ease-in over 0.8 s, then fade out,
/// ease-out over 0.3 s.
std::vector<LandingRing> downloadLandingRings(double diameter, double elapsed);
inline constexpr double kLandingSplashEnd = 1.1;

}  // namespace attention

}  // namespace ombrel::chrome
