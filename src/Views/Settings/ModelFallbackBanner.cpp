/*
 * Slides a warning down from the top of the window while the settings model reports an active
 * fallback notice. `show()` copies the model's state into the widget; it runs once at construction
 * and again from the followed connections. "Got it" does not hide the banner itself but dismisses
 * the notice in the model.
 */
#include "Views/Settings/ModelFallbackBanner.h"

#include "Views/ViewStyle.h"

namespace ombrel::views {

namespace {

constexpr const char* kFallbackBannerCss = R"(
.model-fallback-banner { background: alpha(@theme_base_color, 0.95); border-radius: 10px; padding: 12px;
                         border: 1px solid alpha(orange, 0.5); box-shadow: 0 2px 8px rgba(0, 0, 0, 0.33); }
.model-fallback-icon { color: orange; }
)";

}  // namespace

ModelFallbackBanner::ModelFallbackBanner(SettingsManager& settings) : settings_(settings) {
    installStyleSheet(kFallbackBannerCss);
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_margin_top(16);
    beginWarningRow(row_, "model-fallback-banner", 460, "model-fallback-icon");
    notice_.set_wrap(true);
    notice_.set_xalign(0);
    notice_.set_hexpand(true);
    notice_.set_max_width_chars(48);
    row_.append(notice_);
    gotIt_.add_css_class("suggested-action");
    gotIt_.set_valign(Gtk::Align::START);
    gotIt_.set_margin_start(8);
    // The dismissal passes the words on show, so it applies to the notice the user has read.
    gotIt_.signal_clicked().connect([this] { settings_.dismissModelFallbackNotice(notice_.get_text().raw()); });
    row_.append(gotIt_);
    set_child(row_);
    connections_ = settings_.followActiveModelFallbackNotice([this] { show(); });
    show();
}

ModelFallbackBanner::~ModelFallbackBanner() {
    // The followed handlers capture `this`, so they must not outlive the banner.
    for (auto& connection : connections_) connection.disconnect();
}

void ModelFallbackBanner::show() {
    const auto active = settings_.activeModelFallbackNotice();
    // Without a notice the old words stay, so the banner does not go blank while it slides away.
    if (active) notice_.set_text(*active);
    // Only the shown banner takes clicks; hidden, what is under it gets them.
    set_can_target(active.has_value());
    set_reveal_child(active.has_value());
}

}  // namespace ombrel::views
