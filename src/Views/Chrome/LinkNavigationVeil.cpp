/*
 * Covers its area with a background-coloured box and a centred spinner, driven by one published
 * flag. Each value, the initial one included, goes through show, which switches click handling,
 * the fading style class and the spinner together.
 */
#include "Views/Chrome/LinkNavigationVeil.h"

#include "Views/ViewStyle.h"

namespace ombrel {

namespace {

constexpr const char* kVeilCss = R"(
.ombrel-link-veil { background-color: @theme_bg_color; opacity: 0; transition: opacity 150ms ease-in-out; }
.ombrel-link-veil.up { opacity: 1; }
)";

}  // namespace

LinkNavigationVeil::LinkNavigationVeil(Published<bool>& shown) {
    views::installStyleSheet(kVeilCss);
    add_css_class("ombrel-link-veil");
    set_hexpand(true);
    set_vexpand(true);
    spinner_.set_size_request(16, 16);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_hexpand(true);
    append(spinner_);
    // Announced at once: the cover goes up before the page underneath can change.
    shownChanges_ = shown.willChange().connect([this](bool up) { show(up); });
    show(shown.get());
}

// The handler captures this, so it must not outlive the widget.
LinkNavigationVeil::~LinkNavigationVeil() { shownChanges_.disconnect(); }

void LinkNavigationVeil::show(bool up) {
    up_ = up;
    // Opacity alone does not stop input in GTK: a faded-out veil would still take the page's
    // clicks.
    set_can_target(up);
    if (up) {
        add_css_class("up");
        spinner_.start();
    } else {
        remove_css_class("up");
        spinner_.stop();
    }
}

}  // namespace ombrel
