/*
 * Builds a prompt from a Content and takes a click on Save through a short wait before the host
 * hears of it. save() swaps the controls for a spinner, then a timer brings them back and calls
 * onSave; showError() takes the host's report of a failure. Two flags carry the state: both false
 * means ready, saving_ means the wait is on, and saved_ means the host has been called.
 */
#include "Views/Autofill/SavePromptView.h"

#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

#include <gtkmm/togglebutton.h>

namespace ombrel::views {

namespace {

constexpr const char* kSavePromptCss = R"(
.ombrel-save-prompt { background: @theme_base_color; border-radius: 8px; padding: 12px 16px;
                      box-shadow: 0 4px 8px rgba(0, 0, 0, 0.15); margin: 8px 16px 0 16px; }
.ombrel-save-prompt-title { font-size: 13px; font-weight: 500; }
.ombrel-save-prompt-detail { font-size: 11px; }
.ombrel-save-prompt-save { font-size: 12px; font-weight: 500; }
.ombrel-save-prompt-quiet { font-size: 12px; }
.ombrel-save-prompt-error { font-size: 11px; color: @error_color; }
.ombrel-save-prompt-accent { color: @theme_selected_bg_color; }
)";

}  // namespace

// The content is moved into content_ and the body reads it from there, because the click handlers
// need its callbacks long after the constructor has returned.
SavePromptView::SavePromptView(Content content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 16), content_(std::move(content)) {
    installStyleSheet(kSavePromptCss);
    add_css_class("ombrel-save-prompt");
    set_size_request(-1, -1);
    auto* image = themeIcon(content_.icon);
    image->set_pixel_size(20);
    image->add_css_class("ombrel-save-prompt-accent");
    image->set_valign(Gtk::Align::CENTER);
    append(*image);

    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    lines->set_hexpand(true);
    lines->set_valign(Gtk::Align::CENTER);
    auto* title = Gtk::make_managed<Gtk::Label>(content_.title);
    title->add_css_class("ombrel-save-prompt-title");
    title->set_xalign(0);
    title->set_wrap(true);
    title->set_max_width_chars(40);
    lines->append(*title);
    if (content_.detail) {
        auto* detail = Gtk::make_managed<Gtk::Label>(*content_.detail);
        detail->add_css_class("ombrel-save-prompt-detail");
        detail->add_css_class("dim-label");
        detail->set_xalign(0);
        // A one-line detail is cut off with an ellipsis; any other wraps, asking for lines of at
        // most about 40 characters.
        if (content_.detailOneLine) {
            detail->set_single_line_mode(true);
            detail->set_ellipsize(Pango::EllipsizeMode::END);
        } else {
            detail->set_wrap(true);
            detail->set_max_width_chars(40);
        }
        lines->append(*detail);
    }
    error_.add_css_class("ombrel-save-prompt-error");
    error_.set_xalign(0);
    error_.set_wrap(true);
    error_.set_max_width_chars(40);
    // While hidden the label takes no room in the column; showError() turns it on.
    error_.set_visible(false);
    lines->append(error_);
    append(*lines);

    controls_.set_valign(Gtk::Align::CENTER);
    auto* saveButton = Gtk::make_managed<Gtk::Button>(content_.saveLabel);
    saveButton->add_css_class("suggested-action");
    saveButton->add_css_class("ombrel-save-prompt-save");
    saveButton->signal_clicked().connect([this] { save(); });
    controls_.append(*saveButton);
    // A set onNeverForSite picks this layout, so the handler below can call it without a check.
    // onDismiss is called unchecked in both layouts, so the host has to supply it.
    if (content_.onNeverForSite) {
        // "Never for this site" and "Not now" wait behind the "…" button.
        auto* more = Gtk::make_managed<Gtk::ToggleButton>();
        more->set_icon_name("view-more-symbolic");
        more->add_css_class("flat");
        more->add_css_class("dim-label");
        more->set_tooltip_text("More");
        accessible::setName(*more, "More choices");
        more->signal_toggled().connect([this, more] { choices_.set_visible(more->get_active()); });
        controls_.append(*more);
        auto* never = Gtk::make_managed<Gtk::Button>("Never for this site");
        never->add_css_class("flat");
        never->add_css_class("ombrel-save-prompt-quiet");
        never->signal_clicked().connect([this] { content_.onNeverForSite(); });
        choices_.append(*never);
        auto* notNow = Gtk::make_managed<Gtk::Button>("Not now");
        notNow->add_css_class("flat");
        notNow->add_css_class("ombrel-save-prompt-quiet");
        notNow->signal_clicked().connect([this] { content_.onDismiss(); });
        choices_.append(*notNow);
        // Hidden to match the toggle button, which starts unpressed; from then on the button's
        // state decides.
        choices_.set_visible(false);
        controls_.append(choices_);
    } else {
        auto* notNow = Gtk::make_managed<Gtk::Button>("Not now");
        notNow->add_css_class("flat");
        notNow->add_css_class("ombrel-save-prompt-quiet");
        notNow->add_css_class("dim-label");
        notNow->signal_clicked().connect([this] { content_.onDismiss(); });
        controls_.append(*notNow);
    }
    append(controls_);
    // The spinner sits beside controls_, not inside it, so it can show while save() hides the
    // controls.
    spinner_.set_size_request(16, 16);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_visible(false);
    append(spinner_);
}

SavePromptView::~SavePromptView() = default;

void SavePromptView::save() {
    // A second click during the wait meets saving_ and one after it meets saved_, so onSave isn't
    // called twice for one offer.
    if (saving_ || saved_) return;
    saving_ = true;
    controls_.set_visible(false);
    spinner_.set_visible(true);
    spinner_.start();
    auto& scheduler = platform::Scheduler::main();
    // The callback runs 0.3 seconds later and tests the token before it touches a member, since
    // the view may be gone by then.
    timer_ = platform::ScopedTimer(scheduler, scheduler.postDelayed(kSavingSeconds, [this, alive = alive_.token()] {
        if (alive.expired()) return;
        saving_ = false;
        saved_ = true;
        spinner_.stop();
        spinner_.set_visible(false);
        controls_.set_visible(true);
        // Called last, with the flags settled: a showError() made from inside onSave sets saved_
        // back to false, and setting saved_ after the call would undo that.
        if (content_.onSave) content_.onSave();
    }));
}

void SavePromptView::showError(const std::optional<std::string>& error) {
    if (error == shownError_) return;
    shownError_ = error;
    if (error) saved_ = false;  // the user may try again
    // Without an error the text is emptied and the label hidden, while saved_ stays as it is.
    error_.set_text(error.value_or(""));
    error_.set_visible(error.has_value());
}

}  // namespace ombrel::views
