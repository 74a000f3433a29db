#pragma once

// The entrance of a fresh chat pill, as a function of the time since it came on screen:
// it wipes in from the leading edge (0.15 s to 1.35 s, ease in and out) while a rainbow
// band sweeps across it and a rainbow border glows, then the decoration fades (1.6 s to
// 2.2 s, ease out; the curves are the attention effects' standard ones). A pill that
// is not fresh is drawn plainly from its first frame.
// Pure; any thread.

#include "Platform/RgbaColor.h"

namespace ombrel::suggestion_pill {

inline constexpr double kRevealDelay = 0.15;
inline constexpr double kRevealDuration = 1.2;
/// Where the wipe ends: the band's centre 1.25 widths along, wholly past the edge.
inline constexpr double kEndProgress = 1.25;
inline constexpr double kDismissAt = 1.6;
inline constexpr double kDismissDuration = 0.6;
/// The band's width, in pill widths; the border's and band's full opacities.
inline constexpr double kBandWidth = 0.45;
inline constexpr double kBorderOpacity = 0.8;
/// The fill's opacity of the text colour, resting and under the pointer.
inline constexpr double kFillOpacity = 0.05;
inline constexpr double kHoverFillOpacity = 0.09;
inline constexpr double kOutlineOpacity = 0.12;
inline constexpr double kCornerRadius = 10.0;

struct Look {
    /// How far the wipe has run: 0 hidden, 1 fully shown, up to 1.25.
    double progress = kEndProgress;
    /// The band's and border's strength: 1 lit, 0 gone.
    double decoration = 0.0;
    bool operator==(const Look&) const = default;
};

/// The pill's look `elapsed` seconds after it came on screen.
Look lookAt(double elapsed, bool fresh);
/// Whether the look no longer changes (no more frames needed).
bool isSettled(double elapsed, bool fresh);
/// The colour of the sparkles before a pill's text: the brand's.
RgbaColor sparklesColour();

}  // namespace ombrel::suggestion_pill
