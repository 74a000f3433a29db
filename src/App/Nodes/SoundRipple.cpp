/*
 * Computes the rings around a sounding card from plain numbers, and keeps the start times that
 * drive each badge. A caller turns clock seconds into a phase and passes it to rings; badge pulses
 * run from each card's own start instead.
 */
#include "App/Nodes/SoundRipple.h"

#include <cmath>

namespace ombrel {

namespace SoundRipple {

Size frameSize(const SoundRippleSpec& ripple) {
    return {ripple.scale * (ripple.width + 2 * ripple.maxRippleDistance), ripple.scale * (ripple.height + 2 * ripple.maxRippleDistance)};
}

double phase(double seconds, double cycleDuration) {
    // Written as a negated comparison so that a NaN duration is caught along with zero and
    // negative ones.
    if (!(cycleDuration > 0) || !std::isfinite(seconds)) return 0;
    double p = std::fmod(seconds, cycleDuration) / cycleDuration;
    // fmod keeps the sign of its input: -0.5 s in a 2 s cycle gives -0.25, moved to 0.75. Rounding
    // can make that sum exactly 1, which the next line wraps to 0.
    if (p < 0) p += 1;
    return p >= 1 ? 0 : p;
}

std::vector<RippleRing> rings(const SoundRippleSpec& ripple, double phase, Point centre) {
    std::vector<RippleRing> result;
    if (ripple.ringCount <= 0) return result;
    result.reserve(static_cast<std::size_t>(ripple.ringCount));
    for (int i = 0; i < ripple.ringCount; ++i) {
        RippleRing ring;
        // At phase 0.5 three rings stand at 0.5, about 0.83 and about 0.17.
        ring.progress = std::fmod(phase + static_cast<double>(i) / ripple.ringCount, 1.0);
        ring.distance = ripple.scale * ripple.maxRippleDistance * ring.progress;
        const double w = ripple.scale * ripple.width + 2 * ring.distance, h = ripple.scale * ripple.height + 2 * ring.distance;
        ring.rect = {centre.x - w / 2, centre.y - h / 2, w, h};
        ring.cornerRadius = ripple.scale * ripple.cornerRadius + ring.distance;
        ring.opacity = (1 - ring.progress) * 0.4;
        ring.lineWidth = 2 * ripple.scale;
        result.push_back(ring);
    }
    return result;
}

}  // namespace SoundRipple

void SoundRippleClock::setPlaying(const std::set<Uuid>& siteNodeIds) {
    std::erase_if(startedAt_, [&](const auto& entry) { return !siteNodeIds.count(entry.first); });
    const double now = scheduler_.monotonicNow();
    // try_emplace leaves existing start times alone, so repeated calls do not restart a running
    // pulse.
    for (const Uuid& id : siteNodeIds) startedAt_.try_emplace(id, now);
}

double SoundRippleClock::pulse(const Uuid& siteNodeId) const {
    const auto it = startedAt_.find(siteNodeId);
    if (it == startedAt_.end()) return 0;
    const double t = std::max(0.0, scheduler_.monotonicNow() - it->second) / kPulseSeconds;
    // Up over one stretch, back down over the next, for as long as it plays.
    const double within = std::fmod(t, 2.0);
    const double x = within <= 1 ? within : 2 - within;
    // Smoothstep has zero slope at both ends, so the turns look soft; 0.4 s and 1.2 s both give
    // 0.5.
    return x * x * (3 - 2 * x);
}

}  // namespace ombrel
