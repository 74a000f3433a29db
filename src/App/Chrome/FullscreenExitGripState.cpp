/*
 * Turns pointer offsets and clock readings into gesture results and a tint. A press opens a
 * gesture, moved() may promote it to a drag, and released() or cancelled() closes it. No timer
 * runs here: the tint is worked out from the time passed in.
 */
#include "App/Chrome/FullscreenExitGripState.h"

#include "App/Chrome/AttentionAnimation.h"

#include <cmath>

namespace ombrel::chrome {

void FullscreenExitGripState::setShowTutorial(bool show, double now) {
    if (show == showTutorial_) return;
    showTutorial_ = show;
    // Only a change starts (or stops) the breathing; a grip born with the hint holds still.
    pulse_ = show;
    pulseStart_ = now;
}

void FullscreenExitGripState::pressed() {
    pressed_ = true;
    dragging_ = false;
}

FullscreenExitGripState::Step FullscreenExitGripState::moved(double dx, double dy) {
    if (!pressed_) return Step::none;
    // Offsets of 3 and 4 points give a distance of exactly 5 and already count as a drag. Once
    // dragging, coming back closer changes nothing.
    if (!dragging_ && std::hypot(dx, dy) < kDragThreshold) return Step::none;
    dragging_ = true;
    return Step::exitFullscreen;
}

FullscreenExitGripState::Step FullscreenExitGripState::released(double dx, double dy) {
    if (!pressed_) return Step::none;
    // Measured again because a release may arrive with no movement reported before it.
    const bool wasDrag = dragging_ || std::hypot(dx, dy) >= kDragThreshold;
    pressed_ = false;
    dragging_ = false;
    return wasDrag ? Step::none : Step::click;
}

void FullscreenExitGripState::cancelled() {
    pressed_ = false;
    dragging_ = false;
}

FullscreenExitGripState::Tint FullscreenExitGripState::tint(double now) const {
    if (showTutorial_) {
        if (!pulse_) return {TintColor::brand, kRestingTint};
        // Ease-in-out from the resting tint to the pulsed one and back, forever.
        const double cycle = std::fmod(std::max(0.0, now - pulseStart_), 2 * kPulseHalfPeriod);
        // Rises, then falls: 0.4 s gives 0.5, and 1.2 s gives 2 - 1.5 = 0.5.
        const double leg = cycle < kPulseHalfPeriod ? cycle / kPulseHalfPeriod : 2.0 - cycle / kPulseHalfPeriod;
        return {TintColor::brand, kRestingTint + (kPulsedTint - kRestingTint) * attention::easeInOut(leg)};
    }
    if (hovering_) return {TintColor::gray, 0.08};
    return {};
}

}  // namespace ombrel::chrome
