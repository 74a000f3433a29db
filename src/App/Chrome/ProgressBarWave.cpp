/*
 * Computes the loading bar's gradient from a phase, and that phase from a clock.
 */
#include "App/Chrome/ProgressBarWave.h"

#include <cmath>
#include <numbers>

namespace ombrel::chrome::progress_bar_wave {

std::vector<GradientStop> stops(double phase) {
    std::vector<GradientStop> result;
    result.reserve(21);
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        const double wave = 0.5 * std::sin(2.0 * std::numbers::pi * (phase + 3.0 * t)) + 0.5;
        RgbaColor color = kOmbrelBrand;
        // The wave only scales the ramp: at t = 0.5 alpha stays between 0.325 and 0.5.
        color.alpha = t * (0.65 + 0.35 * wave);
        result.push_back({color, t});
    }
    return result;
}

double phaseAt(double seconds) {
    const double period = 1.4;
    double phase = std::fmod(seconds, period) / period;
    // std::fmod keeps the sign: -0.35 s gives -0.25, which becomes 0.75.
    if (phase < 0) phase += 1.0;
    return phase;
}

}  // namespace ombrel::chrome::progress_bar_wave
