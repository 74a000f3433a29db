/*
 * Keeps a warning banner in step with a notice built on the settings. Revealing and hiding go
 * through follow() alone, which the observer calls and the constructor calls once, so the reveal
 * state and the ability to take clicks change together. The Dismiss button changes only the
 * notice; the banner closes when the notice reports back.
 */
#include "Views/Autofill/PasskeyRestartBanner.h"

#include "Views/ViewStyle.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace ombrel::views {

namespace {

constexpr const char* kPasskeyBannerCss = R"(
.ombrel-passkey-banner { background: alpha(@theme_base_color, 0.92); border-radius: 10px; padding: 12px;
                         border: 1px solid alpha(orange, 0.5); box-shadow: 0 2px 8px rgba(0, 0, 0, 0.33);
                         margin: 16px 8px 8px 8px; }
.ombrel-passkey-title { font-weight: 600; }
.ombrel-passkey-warning { color: orange; }
)";

}  // namespace

PasskeyRestartBanner::PasskeyRestartBanner(SettingsManager& settings) : notice_(settings) {
    installStyleSheet(kPasskeyBannerCss);
    set_name("passkey-restart-banner");
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    // Clicks pass through until follow() sets the real state at the end of the constructor.
    set_can_target(false);
    beginWarningRow(row_, "ombrel-passkey-banner", 420, "ombrel-passkey-warning");
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    lines->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>("Passkeys aren't responding");
    title->add_css_class("ombrel-passkey-title");
    title->set_xalign(0);
    lines->append(*title);
    auto* message = Gtk::make_managed<Gtk::Label>(
        "Passkeys may not be responding — this is usually a system glitch that restarting your computer fixes. "
        "Your passkeys and passwords are safe.");
    message->set_xalign(0);
    message->set_wrap(true);
    message->set_max_width_chars(44);
    lines->append(*message);
    row_.append(*lines);
    auto* dismiss = Gtk::make_managed<Gtk::Button>("Dismiss");
    dismiss->add_css_class("suggested-action");
    dismiss->set_valign(Gtk::Align::START);
    dismiss->set_margin_start(8);
    dismiss->signal_clicked().connect([this] { notice_.dismiss(); });
    row_.append(*dismiss);
    set_child(row_);
    // The observer brings the changes, and the direct call takes up the state the notice already
    // has, so a banner built while the notice is shown opens at once.
    connection_ = notice_.observe([this](bool shown) { follow(shown); });
    follow(notice_.shown());
}

// The observer captures this, so it is cut off here, while row_ and notice_ still exist; members
// are destroyed only after this body has run.
PasskeyRestartBanner::~PasskeyRestartBanner() { connection_.disconnect(); }

void PasskeyRestartBanner::follow(bool shown) {
    // Only the shown banner takes clicks; hidden, the page under it gets them.
    set_can_target(shown);
    set_reveal_child(shown);
}

}  // namespace ombrel::views
