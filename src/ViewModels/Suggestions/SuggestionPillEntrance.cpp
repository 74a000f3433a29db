/*
 * Maps elapsed time to a pair of eased values for a fresh pill: one climbs from 0 to kEndProgress,
 * the other falls from 1 to 0. Nothing is stored, so equal times give equal looks.
 */
#include "ViewModels/Suggestions/SuggestionPillEntrance.h"

#include <algorithm>

namespace ombrel::suggestion_pill {

namespace {

/// y of the cubic Bézier (0,0) (x1,y1) (x2,y2) (1,1) at x, by bisection on its x.
double bezier(double x1, double y1, double x2, double y2, double x) {
    const auto at = [](double a, double b, double t) {
        const double u = 1.0 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    double low = 0.0, high = 1.0, t = x;
    // Each pass halves the bracket, so 40 passes pin t to about 1e-12. This needs x to rise with
    // t, which holds while x1 and x2 lie between 0 and 1.
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (at(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return at(y1, y2, t);
}

// Clamped to 0 before the start and 1 after the end; the duration must be above zero.
double phase(double elapsed, double start, double duration) { return std::clamp((elapsed - start) / duration, 0.0, 1.0); }

}  // namespace

double easeInOut(double t) { return bezier(0.42, 0.0, 0.58, 1.0, t); }
double easeOut(double t) { return bezier(0.0, 0.0, 0.58, 1.0, t); }

Look lookAt(double elapsed, bool fresh) {
    if (!fresh) return {kEndProgress, 0.0};
    return {kEndProgress * easeInOut(phase(elapsed, kRevealDelay, kRevealDuration)),
            1.0 - easeOut(phase(elapsed, kDismissAt, kDismissDuration))};
}

bool isSettled(double elapsed, bool fresh) { return !fresh || elapsed >= kDismissAt + kDismissDuration; }

}  // namespace ombrel::suggestion_pill
