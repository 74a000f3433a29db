/*
 * Builds a fixed row of icon tiles once and then keeps it in step with the model by changing only
 * what differs. The constructor creates every widget; from then on each model change leads to
 * refresh, which takes a snapshot, turns it into a list of control entries and applies them to the
 * tiles found by control id. A click goes the other way, to the action the model holds for that
 * id, except that the downloads tile opens its own popover. The two popovers are attached to their
 * tiles by hand, so they must be detached by hand before the tiles go.
 */
#include "Views/Chrome/BrowserControlBar.h"

#include <gtkmm/overlay.h>

#include <algorithm>

#include "App/ControlBarModel.h"
#include "App/Chrome/SymbolIcons.h"
#include "Views/AccessibleName.h"
#include "Views/Chrome/ChromeStyle.h"
#include "Views/Downloads/DownloadsPanelView.h"

namespace ombrel {

using chrome::ControlId;
using chrome::ControlLook;

BrowserControlBar::BrowserControlBar(app::ControlBarModel& model)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 16), model_(model) {
    chrome_style::install();
    add_css_class("ombrel-control-bar");
    set_valign(Gtk::Align::FILL);
    // Each call appends, so this order is the order on screen. A refresh only shows or hides
    // tiles, so the order of the entries in the model's row has no effect on their place.
    for (const auto id : {ControlId::troughToggle, ControlId::back, ControlId::forward, ControlId::stop, ControlId::reload,
                          ControlId::pin, ControlId::summarize, ControlId::print, ControlId::expand, ControlId::share})
        addTile(id);
    divider_ = Gtk::make_managed<Gtk::Box>();
    divider_->add_css_class("ombrel-bar-divider");
    divider_->set_valign(Gtk::Align::CENTER);
    append(*divider_);
    addTile(ControlId::translate);
    // Must come after addTile for the same id, because it looks the button up with at(), which
    // throws when there is none.
    addWords(ControlId::translate);
    addTile(ControlId::cookieShield);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // The empty box takes all the spare width, which pushes the downloads, settings and chat tiles
    // to the far end.
    spacer->set_hexpand(true);
    append(*spacer);
    auto& downloads = addTile(ControlId::downloads);
    // The mini bar under the tray icon while downloads run.
    downloadsBar_ = Gtk::make_managed<Gtk::ProgressBar>();
    downloadsBar_->add_css_class("ombrel-downloads-bar");
    downloadsBar_->set_size_request(20, -1);
    downloadsBar_->set_halign(Gtk::Align::CENTER);
    downloadsBar_->set_valign(Gtk::Align::END);
    downloadsBar_->set_margin_bottom(3);
    // Without this the bar would catch clicks meant for the button beneath it.
    downloadsBar_->set_can_target(false);
    downloadsBar_->set_visible(false);
    // The cast holds because addTile gives every button an overlay as its child; changing that
    // structure would break this line, the badge below and addWords.
    static_cast<Gtk::Overlay*>(downloads.get_child())->add_overlay(*downloadsBar_);
    addTile(ControlId::settings);
    auto& chat = addTile(ControlId::chat);
    chat.add_css_class("ombrel-chat");
    chat.set_margin_start(6);
    // The unread badge sits over the chat tile's top-trailing corner.
    badge_ = Gtk::make_managed<Gtk::Box>();
    badge_->add_css_class("ombrel-badge");
    badge_->set_halign(Gtk::Align::END);
    badge_->set_valign(Gtk::Align::START);
    badge_->set_can_target(false);
    static_cast<Gtk::Overlay*>(chat.get_child())->add_overlay(*badge_);
    modelChanges_.push_back(model_.changed().connect([this] { refresh(); }));
    modelChanges_.push_back(model_.shareRequested().connect([this](const Url& url) { showSharePicker(url); }));
    // Has to be last: refresh uses the divider, the badge and the downloads bar without checking
    // them for null.
    refresh();
}

BrowserControlBar::~BrowserControlBar() {
    // The slots capture this bar, so they are cut off before any of its members go.
    for (auto& connection : modelChanges_) connection.disconnect();
    // set_parent ties a popover to its tile without the tile managing it, so it is released here
    // while the tile still exists.
    if (downloadsPopover_) downloadsPopover_->unparent();
    if (sharePicker_) sharePicker_->unparent();
}

void BrowserControlBar::showSharePicker(const Url& url) {
    auto* anchor = button(ControlId::share);
    if (!anchor) return;
    // The old picker leaves its tile before the assignment below destroys it. A new one is built
    // for each request, since the address is given at construction.
    if (sharePicker_) sharePicker_->unparent();
    sharePicker_ = std::make_unique<SharePicker>(url);
    sharePicker_->set_parent(*anchor);
    sharePicker_->popup();
}

// Nests the image in an overlay in the button, so that a badge, a bar or words can later be
// stacked over the icon. The returned button belongs to the row, not to the caller.
Gtk::Button& BrowserControlBar::addTile(ControlId id) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* image = Gtk::make_managed<Gtk::Image>();
    auto* content = Gtk::make_managed<Gtk::Overlay>();
    content->set_child(*image);
    button->set_child(*content);
    button->add_css_class("ombrel-tile");
    button->set_has_frame(false);
    // A mouse click leaves the keyboard focus where it was, while the tile can still be reached
    // from the keyboard.
    button->set_focus_on_click(false);
    button->set_valign(Gtk::Align::CENTER);
    button->signal_clicked().connect([this, id] {
        if (id == ControlId::downloads) return toggleDownloads();
        // Looked up at the moment of the click rather than captured, so a changed action is picked
        // up and a missing one does nothing.
        if (auto* action = model_.action(id)) action->activate();
    });
    buttons_[id] = button;
    images_[id] = image;
    append(*button);
    return *button;
}

Gtk::Button* BrowserControlBar::button(ControlId id) {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void BrowserControlBar::addWords(ControlId id) {
    // The words and the spinner sit where the icon would, which stays hidden.
    auto* overlay = static_cast<Gtk::Overlay*>(buttons_.at(id)->get_child());
    TileWords words;
    words.label = Gtk::make_managed<Gtk::Label>();
    words.label->add_css_class("ombrel-tile-words");
    words.label->set_halign(Gtk::Align::CENTER);
    words.label->set_valign(Gtk::Align::CENTER);
    overlay->add_overlay(*words.label);
    // Overlay children do not normally count towards the size. With the icon hidden, the tile
    // would otherwise be too narrow for its words.
    overlay->set_measure_overlay(*words.label, true);
    words.spinner = Gtk::make_managed<Gtk::Spinner>();
    words.spinner->set_size_request(14, 14);
    words.spinner->set_halign(Gtk::Align::CENTER);
    words.spinner->set_valign(Gtk::Align::CENTER);
    overlay->add_overlay(*words.spinner);
    // The download bar along the tile's foot, as under the downloads icon.
    words.progress = Gtk::make_managed<Gtk::ProgressBar>();
    words.progress->add_css_class("ombrel-downloads-bar");
    words.progress->set_size_request(20, -1);
    words.progress->set_halign(Gtk::Align::CENTER);
    words.progress->set_valign(Gtk::Align::END);
    words.progress->set_margin_bottom(3);
    words.progress->set_can_target(false);
    words.progress->set_visible(false);
    overlay->add_overlay(*words.progress);
    words_[id] = words;
}

void BrowserControlBar::refreshWords(const chrome::ControlSpec& entry, TileWords& words) {
    // Being busy wins over the words: the spinner takes their place, while the text is kept up to
    // date behind it. The progress bar is independent of both.
    const bool showsWords = !entry.label.empty() && !entry.busy;
    if (words.label->get_text().raw() != entry.label) words.label->set_text(entry.label);
    words.label->set_visible(showsWords);
    words.spinner->set_visible(entry.busy);
    words.spinner->set_spinning(entry.busy);
    words.progress->set_visible(entry.progress.has_value());
    if (entry.progress) words.progress->set_fraction(std::clamp(*entry.progress, 0.0, 1.0));
}

Gtk::Image* BrowserControlBar::tileImage(ControlId id) {
    const auto it = images_.find(id);
    return it == images_.end() ? nullptr : it->second;
}
Gtk::Label* BrowserControlBar::tileLabel(ControlId id) {
    const auto it = words_.find(id);
    return it == words_.end() ? nullptr : it->second.label;
}
Gtk::Spinner* BrowserControlBar::tileSpinner(ControlId id) {
    const auto it = words_.find(id);
    return it == words_.end() ? nullptr : it->second.spinner;
}
Gtk::ProgressBar* BrowserControlBar::tileProgress(ControlId id) {
    const auto it = words_.find(id);
    return it == words_.end() ? nullptr : it->second.progress;
}

void BrowserControlBar::refresh() {
    const auto state = model_.snapshot();
    row_ = chrome::browser_control_bar::controls(state);
    bool pinAppeared = false;
    // Only what changes is touched, so a refresh never unsettles the row's layout.
    std::map<ControlId, const chrome::ControlSpec*> present;
    // These pointers lead into row_, so row_ must not be replaced before the loop below ends. If
    // an id came twice, the later entry would win.
    for (const auto& entry : row_) present[entry.id] = &entry;
    divider_->set_visible(present.count(ControlId::divider) > 0);
    for (auto& [id, button] : buttons_) {
        const auto found = present.find(id);
        // A control the window cannot carry out yet is not offered.
        const bool shown =
            found != present.end() && (id == ControlId::downloads || model_.action(id) != nullptr);
        // A new tile starts out visible, so the refresh in the constructor does not count as the
        // pin appearing; only a later change from hidden to shown does.
        if (button->get_visible() != shown) {
            button->set_visible(shown);
            if (shown && id == ControlId::pin) pinAppeared = true;
        }
        if (!shown) continue;
        const auto& entry = *found->second;
        // A control without a symbol shows its words (or nothing), never a missing icon.
        images_[id]->set_visible(!entry.symbol.empty());
        if (!entry.symbol.empty()) {
            const auto icon = chrome::iconNameForSymbol(entry.symbol);
            if (images_[id]->get_icon_name().raw() != icon) images_[id]->set_from_icon_name(icon);
            images_[id]->set_pixel_size(id == ControlId::chat ? 17 : 16);
        }
        if (const auto words = words_.find(id); words != words_.end()) refreshWords(entry, words->second);
        const char* look = entry.look == ControlLook::inactive ? "look-inactive"
                           : entry.look == ControlLook::active ? "look-active"
                                                              : "look-normal";
        for (const char* other : {"look-inactive", "look-normal", "look-active"})
            if (other != std::string_view(look)) button->remove_css_class(other);
        button->add_css_class(look);
        if (button->get_sensitive() != entry.enabled) button->set_sensitive(entry.enabled);
        if (button->get_tooltip_text().raw() != entry.tooltip) button->set_tooltip_text(entry.tooltip);
        // An empty name leaves the last one in place, and an unchanged name is not announced to
        // the accessibility layer again.
        if (!entry.name.empty() && names_[id] != entry.name) {
            names_[id] = entry.name;
            views::accessible::setName(*button, entry.name);
        }
        if (id == ControlId::chat) badge_->set_visible(entry.showsBadge);
    }
    refreshDownloadsBar(state);
    // Emitted only after the loop, so a handler that calls refresh again finds the row fully drawn
    // and does not replace row_ while it is being read.
    if (pinAppeared) pinButtonShown_.emit();
}

void BrowserControlBar::refreshDownloadsBar(const chrome::ControlBarSnapshot& state) {
    const bool running = state.activeDownloadCount > 0;
    if (downloadsBar_->get_visible() != running) downloadsBar_->set_visible(running);
    if (!running) {
        downloadsBar_->remove_css_class("indeterminate");
        return;
    }
    const double fraction = model_.downloadsFraction();
    // Without any known size the full bar pulses.
    if (fraction <= 0) {
        downloadsBar_->add_css_class("indeterminate");
        downloadsBar_->set_fraction(1.0);
    } else {
        downloadsBar_->remove_css_class("indeterminate");
        // The bar is 20 wide, so the lower limit keeps at least 3 of it filled: a fraction of 0.05
        // is drawn as 0.15, while 0.5 stays at 10 of 20.
        downloadsBar_->set_fraction(std::clamp(fraction, 3.0 / 20.0, 1.0));
    }
}

void BrowserControlBar::toggleDownloads() {
    auto* anchor = button(ControlId::downloads);
    if (!anchor) return;
    // Built on first use and then kept, so later clicks only open or close the same popover.
    if (!downloadsPopover_) {
        downloadsPopover_ = std::make_unique<DownloadsPopover>(DownloadsList(model_.downloads()), platform::FileLauncher::shared());
        downloadsPopover_->set_parent(*anchor);
    }
    if (downloadsPopover_->get_visible())
        downloadsPopover_->popdown();
    else
        downloadsPopover_->popup();
}

}  // namespace ombrel
