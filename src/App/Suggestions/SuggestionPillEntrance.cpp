/*
 * Turns the time since a pill appeared into wipe progress and decoration strength, each an eased,
 * clamped phase, with no state kept between frames.
 */
#include "App/Suggestions/SuggestionPillEntrance.h"

#include "App/BrowserWindowModel.h"
#include "App/Chrome/AttentionAnimation.h"

#include <algorithm>

namespace ombrel::suggestion_pill {

namespace {

double phase(double elapsed, double start, double duration) { return std::clamp((elapsed - start) / duration, 0.0, 1.0); }

}  // namespace

Look lookAt(double elapsed, bool fresh) {
    if (!fresh) return {kEndProgress, 0.0};
    using chrome::attention::easeInOut;
    using chrome::attention::easeOut;
    // At 0.75 s the wipe's phase is (0.75 - 0.15) / 1.2 = 0.5, while the decoration's is still
    // clamped to 0.
    return {kEndProgress * easeInOut(phase(elapsed, kRevealDelay, kRevealDuration)),
            1.0 - easeOut(phase(elapsed, kDismissAt, kDismissDuration))};
}

bool isSettled(double elapsed, bool fresh) { return !fresh || elapsed >= kDismissAt + kDismissDuration; }

RgbaColor sparklesColour() { return app::BrowserWindowModel::ombrelBrand; }

}  // namespace ombrel::suggestion_pill
