/*
 * Turns the site's cookie flags into a clickable shield and a hand-painted switch. `refresh` is
 * the path from data to screen: it reads the flags through `source_`, has `cookie_shield::look`
 * work out a look, keeps that in `look_` and applies it to the widgets. The draw function and the
 * click handler read `look_` later instead of asking for the flags again. A click just calls
 * `source_.toggle`; the switch moves when `refresh` next runs. Pulses start from a changed flag or
 * from mapping, and run as delayed steps on the main scheduler.
 */
#include "Views/Chrome/CookieShieldButton.h"

#include "Views/AccessibleName.h"

#include "Platform/Scheduler.h"
#include "App/Chrome/SymbolIcons.h"
#include "Views/ViewStyle.h"

#include <cmath>
#include <numbers>

namespace ombrel {

using chrome::ShieldTint;

namespace {

constexpr int kIconSize = 13;
constexpr int kTrackWidth = 26;
constexpr int kTrackHeight = 15;
// The knob keeps 2 px clear on the track: (15 - 11) / 2 = 2 above and below, matching `kKnobInset`
// at the ends. Change these sizes together.
constexpr double kKnob = 11;
constexpr double kKnobInset = 2;

constexpr const char* kCss = R"CSS(
.ombrel-cookie-shield { min-height: 32px; padding: 0 6px; background: none; box-shadow: none; border: none; }
.ombrel-cookie-shield.tint-brand image { color: rgb(76, 140, 43); }
.ombrel-cookie-shield.tint-orange image { color: #ff9500; }
.ombrel-cookie-shield.tint-dimmed image { color: alpha(@theme_fg_color, 0.5); }
)CSS";

struct Rgba {
    double r, g, b, a;
};

Rgba trackColour(ShieldTint tint) {
    switch (tint) {
        case ShieldTint::orangeDimmed: return {1.0, 149 / 255.0, 0.0, 0.35};
        case ShieldTint::grayDimmed: return {0.5, 0.5, 0.5, 0.2};
        // Tints without a case of their own, such as brand, get the opaque green.
        default: return {76 / 255.0, 140 / 255.0, 43 / 255.0, 1.0};
    }
}

}  // namespace

CookieShieldButton::CookieShieldButton(Source source) : source_(std::move(source)) {
    views::installStyleSheet(kCss);
    add_css_class("ombrel-cookie-shield");
    set_has_frame(false);
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    icon_.set_pixel_size(kIconSize);
    // Reserves lround(13 * 1.3) = 17 px of width, so a shield enlarged up to that size does not
    // push the switch sideways.
    icon_.set_size_request(static_cast<int>(std::lround(kIconSize * 1.3)), -1);
    switch_.set_content_width(kTrackWidth);
    switch_.set_content_height(kTrackHeight);
    switch_.set_valign(Gtk::Align::CENTER);
    switch_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { drawSwitch(cr, w, h); });
    content_.set_valign(Gtk::Align::CENTER);
    content_.append(icon_);
    content_.append(switch_);
    set_child(content_);
    tooltip_ = std::make_unique<HoverTooltip>(*this, "");
    views::accessible::setName(*this, "Cookie dialog rejection on this site");
    signal_clicked().connect([this] {
        if (look_.clickable && source_.toggle) source_.toggle();
    });
    // Recorded before the first `refresh`, so a flag already set at construction does not count as
    // a change; `on_map` handles the pulse for that case. The tooltip must exist by now, because
    // `refresh` uses it unchecked.
    lastAutoRejected_ = source_.flags ? source_.flags().cookiesAutoRejected : false;
    refresh();
}

CookieShieldButton::~CookieShieldButton() {
    // Expiring the token turns beats still waiting in the scheduler into no-ops. The tooltip goes
    // next, while the button it refers to is still whole.
    alive_.reset();
    tooltip_.reset();
}

void CookieShieldButton::setShowingSettings(bool showing) {
    isShowingSettings_ = showing;
    refresh();
}

void CookieShieldButton::refresh() {
    const auto flags = source_.flags ? source_.flags() : chrome::CookieShieldFlags{};
    look_ = chrome::cookie_shield::look(flags, isShowingSettings_);
    icon_.set_from_icon_name(chrome::iconNameForSymbol(look_.symbol));
    // The previous tint is not remembered, so all three classes are cleared; otherwise two colours
    // could apply at once.
    for (const char* tint : {"tint-brand", "tint-orange", "tint-dimmed"}) remove_css_class(tint);
    add_css_class(look_.iconTint == ShieldTint::brand    ? "tint-brand"
                  : look_.iconTint == ShieldTint::orange ? "tint-orange"
                                                         : "tint-dimmed");
    set_opacity(look_.opacity);
    tooltip_->setText(look_.helpText);
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                look_.knobOnRight ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    // Shown while the site's handling is worth showing.
    set_visible(flags.cookiesAutoRejected || flags.cookiesPreviouslyHandled || flags.cookieRejectionDisabledForSite);
    switch_.queue_draw();
    // Only a change counts, so repeated refreshes during one rejection do not beat again. The
    // flag's fall is recorded too, which lets the next rejection count as new.
    if (flags.cookiesAutoRejected != lastAutoRejected_) {
        lastAutoRejected_ = flags.cookiesAutoRejected;
        if (chrome::cookie_shield::pulsesOn(flags.cookiesAutoRejected, flags.cookieRejectionDisabledForSite))
            triggerPulse();
    }
}

void CookieShieldButton::on_map() {
    Gtk::Button::on_map();
    const auto flags = source_.flags ? source_.flags() : chrome::CookieShieldFlags{};
    if (chrome::cookie_shield::pulsesOn(flags.cookiesAutoRejected, flags.cookieRejectionDisabledForSite)) triggerPulse();
}

void CookieShieldButton::triggerPulse() {
    // Each beat lands at its time; overlapping pulses end at rest together.
    for (const auto& step : chrome::cookie_shield::pulseSteps()) {
        if (step.at <= 0.0) {
            setPulseScale(step.scale);
            continue;
        }
        platform::Scheduler::main().postDelayed(step.at, [this, alive = alive_.token(), scale = step.scale] {
            if (!alive.expired()) setPulseScale(scale);
        });
    }
}

void CookieShieldButton::setPulseScale(double scale) {
    pulseScale_ = scale;
    icon_.set_pixel_size(static_cast<int>(std::lround(kIconSize * scale)));
}

void CookieShieldButton::drawSwitch(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double w = kTrackWidth, h = kTrackHeight;
    const double x = (width - w) / 2, y = (height - h) / 2, r = h / 2;
    const auto track = trackColour(look_.trackTint);
    cr->begin_new_sub_path();
    // Angles grow clockwise on screen: the left half circle runs from bottom to top, the right one
    // from top to bottom, and cairo joins them with the straight edges.
    cr->arc(x + r, y + r, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
    cr->arc(x + w - r, y + r, r, -std::numbers::pi / 2, std::numbers::pi / 2);
    cr->close_path();
    cr->set_source_rgba(track.r, track.g, track.b, track.a);
    cr->fill();
    // In a 26 px wide area the knob's centre sits at 26 - 2 - 5.5 = 18.5 on the right, or 2 + 5.5
    // = 7.5 on the left.
    const double knobX = look_.knobOnRight ? x + w - kKnobInset - kKnob / 2 : x + kKnobInset + kKnob / 2;
    const double knobY = y + h / 2;
    cr->set_source_rgba(0, 0, 0, 0.18);
    cr->arc(knobX, knobY + 0.5, kKnob / 2 + 0.5, 0, 2 * std::numbers::pi);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->arc(knobX, knobY, kKnob / 2, 0, 2 * std::numbers::pi);
    cr->fill();
}

}  // namespace ombrel
