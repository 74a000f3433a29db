#pragma once

#include <map>
#include <set>
#include <vector>

#include "Platform/CanvasRect.h"
#include "Platform/Point.h"
#include "Platform/Size.h"
#include "Platform/Scheduler.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// The rings that spread from a card while its site node plays sound: rounded
/// rectangles that start on the card's outline, grow outward and fade. Lengths are
/// before scaling; `scale` multiplies them all.
struct SoundRippleSpec {
    double width = 140;
    double height = 110;
    double scale = 1;
    int ringCount = 3;
    double maxRippleDistance = 25;
    double cornerRadius = 10;
    double cycleDuration = 2.0;
};

/// One ring as drawn.
struct RippleRing {
    double progress = 0;  // 0 (on the outline) up to 1 (at its full distance)
    double distance = 0;  // beyond the outline
    CanvasRect rect;
    double cornerRadius = 0;
    double opacity = 0;
    double lineWidth = 0;
};

namespace SoundRipple {

/// The size the rings need: the card and the full distance on every side.
Size frameSize(const SoundRippleSpec& ripple);
/// Where in its cycle a ring stands at `seconds` on the shared clock (0 ≤ phase < 1).
double phase(double seconds, double cycleDuration);
/// The rings around a card centred on `centre`, ring i running i / `ringCount` of a
/// cycle ahead of ring 0. None for a count of 0 or below.
std::vector<RippleRing> rings(const SoundRippleSpec& ripple, double phase, Point centre);

}  // namespace SoundRipple

/// Runs the rings and speaker badges of the cards that play sound: they all share one
/// clock (so every ripple on screen runs in step), and each card's badge pulses from
/// the moment its sound started. Frames are needed exactly while some card on screen
/// plays. Main thread only.
class SoundRippleClock {
public:
    /// How long the badge takes to grow, and as long to shrink back.
    static constexpr double kPulseSeconds = 0.8;
    static constexpr double kPulseGrowth = 0.15;

    explicit SoundRippleClock(platform::Scheduler& scheduler) : scheduler_(scheduler) {}

    /// The cards on screen whose site nodes play sound now.
    void setPlaying(const std::set<Uuid>& siteNodeIds);
    /// Whether frames must keep coming (some card on screen plays).
    bool isRunning() const { return !startedAt_.empty(); }
    bool isPlaying(const Uuid& siteNodeId) const { return startedAt_.count(siteNodeId) > 0; }
    /// The rings' phase now.
    double phase(double cycleDuration = 2.0) const { return SoundRipple::phase(scheduler_.monotonicNow(), cycleDuration); }
    /// How far a playing card's badge has grown (0…1, eased in and out), 0 when it does not play.
    double pulse(const Uuid& siteNodeId) const;
    /// The badge's size factor (1 to 1.15).
    double badgeScale(const Uuid& siteNodeId) const { return 1 + kPulseGrowth * pulse(siteNodeId); }

private:
    platform::Scheduler& scheduler_;
    std::map<Uuid, double> startedAt_;
};

}  // namespace ombrel
