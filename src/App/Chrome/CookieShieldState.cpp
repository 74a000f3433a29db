/*
 * Derives the cookie shield's appearance and its pulse from the site's flags and whether the
 * settings are showing, keeping no state of its own. For the tints the settings come first, then
 * rejection being off for the site, then the normal brand colour.
 */
#include "App/Chrome/CookieShieldState.h"

namespace ombrel::chrome::cookie_shield {

bool isPreviouslyHandled(const CookieShieldFlags& f) {
    // A rejection made on this visit outranks an earlier one, so the check mark is kept for the
    // earlier kind alone.
    if (f.cookiesAutoRejected) return false;
    if (!f.cookiesPreviouslyHandled) return false;
    return !f.cookieRejectionDisabledForSite;
}

CookieShieldLook look(const CookieShieldFlags& f, bool isShowingSettings) {
    const bool disabled = f.cookieRejectionDisabledForSite;
    CookieShieldLook look;
    // The settings do not enter here, so the symbol keeps its shape while the tints and opacity
    // dim.
    look.symbol = disabled ? "shield" : isPreviouslyHandled(f) ? "checkmark.shield" : "shield.fill";
    look.iconTint = isShowingSettings ? ShieldTint::secondaryDimmed : disabled ? ShieldTint::orange : ShieldTint::brand;
    look.trackTint = isShowingSettings ? ShieldTint::grayDimmed : disabled ? ShieldTint::orangeDimmed : ShieldTint::brand;
    look.knobOnRight = !disabled;
    look.opacity = isShowingSettings ? 0.5 : 1.0;
    look.clickable = !isShowingSettings;
    look.helpText = disabled                ? "Cookie auto-reject disabled (click to re-enable)"
                    : f.cookiesAutoRejected ? "Cookies auto-rejected (click to disable)"
                                            : "Cookies were rejected previously";
    return look;
}

const std::vector<PulseStep>& pulseSteps() {
    // The first beat ends at 0.3 s, a rest of 0.05 s follows, and the smaller second beat ends at
    // 0.55 s.
    static const std::vector<PulseStep> steps{{0.0, 0.15, 1.3}, {0.15, 0.15, 1.0}, {0.35, 0.1, 1.15}, {0.45, 0.1, 1.0}};
    return steps;
}

bool pulsesOn(bool newAutoRejected, bool disabledForSite) { return newAutoRejected && !disabledForSite; }

}  // namespace ombrel::chrome::cookie_shield
