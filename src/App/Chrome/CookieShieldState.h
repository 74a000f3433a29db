#pragma once

#include <string>
#include <vector>

namespace ombrel::chrome {

/// The three published flags of the current site's cookie-consent handling. Until the
/// page-script side publishes them, nothing is relevant and the shield stays hidden.
struct CookieShieldFlags {
    bool cookieRejectionDisabledForSite = false;
    bool cookiesAutoRejected = false;
    bool cookiesPreviouslyHandled = false;
};

/// Which colour a part of the shield takes.
enum class ShieldTint { brand, orange, secondaryDimmed, grayDimmed, orangeDimmed };

/// The cookie shield as it must be drawn for a set of flags, in or out of settings mode.
struct CookieShieldLook {
    std::string symbol;
    ShieldTint iconTint = ShieldTint::brand;
    ShieldTint trackTint = ShieldTint::brand;
    /// The switch's knob sits right (rejection on) or left (off for this site).
    bool knobOnRight = true;
    double opacity = 1.0;
    /// A click switches rejection for the site.
    bool clickable = true;
    std::string helpText;

    bool operator==(const CookieShieldLook&) const = default;
};

/// One beat of the shield's pulse: at `at` seconds after the start, animate the icon's
/// scale to `scale` over `duration` seconds.
struct PulseStep {
    double at;
    double duration;
    double scale;
    bool operator==(const PulseStep&) const = default;
};

namespace cookie_shield {

bool isPreviouslyHandled(const CookieShieldFlags& flags);
CookieShieldLook look(const CookieShieldFlags& flags, bool isShowingSettings);
/// The double beat shown when a banner was just rejected; it ends at scale 1.
const std::vector<PulseStep>& pulseSteps();
/// Whether a change of `cookiesAutoRejected` (or the shield appearing with it set)
/// pulses: only a rejection on a site where rejection is on.
bool pulsesOn(bool newAutoRejected, bool disabledForSite);

}  // namespace cookie_shield

}  // namespace ombrel::chrome
