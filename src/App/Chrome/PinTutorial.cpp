/*
 * Moves the hint from circle to circle with bubble to nothing, emitting after each step.
 */
#include "App/Chrome/PinTutorial.h"

#include "Models/SettingsManager.h"

namespace ombrel::chrome {

PinTutorial::PinTutorial(SettingsManager& settings, platform::Scheduler& scheduler)
    : settings_(settings), scheduler_(scheduler) {}

void PinTutorial::maybeShow() {
    if (settings_.hasSeenPinTutorial.get()) return;
    if (showPinTutorial_) return;
    // Both flags are set before the signal, so a listener calling maybeShow() again cannot start a
    // second hint.
    settings_.hasSeenPinTutorial = true;
    showPinTutorial_ = true;
    changed_.emit();
    // The token is tested first, so no member is read once the object is destroyed.
    scheduler_.postDelayed(kCalloutDelay, [weak = alive_.token(), this] {
        // "Got it" on the circle alone ends the hint before its bubble comes.
        if (weak.expired() || !showPinTutorial_) return;
        showPinCallout_ = true;
        changed_.emit();
    });
}

void PinTutorial::dismiss() {
    if (!showPinTutorial_ && !showPinCallout_) return;
    showPinTutorial_ = false;
    showPinCallout_ = false;
    changed_.emit();
}

}  // namespace ombrel::chrome
