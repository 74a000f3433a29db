#include "Views/Chrome/BrowserControlBar.h"

#include "ViewModels/Chrome/SymbolIcons.h"
#include "Views/Chrome/ChromeStyle.h"

namespace ombrel {

using chrome::ControlId;
using chrome::ControlLook;

BrowserControlBar::BrowserControlBar(std::function<chrome::ControlBarSnapshot()> snapshot,
                                     chrome::BrowserControlBarCommands commands)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 16), snapshot_(std::move(snapshot)), commands_(std::move(commands)) {
    chrome_style::install();
    add_css_class("ombrel-control-bar");
    set_valign(Gtk::Align::FILL);
    for (const auto id : {ControlId::troughToggle, ControlId::back, ControlId::forward, ControlId::stop, ControlId::reload,
                          ControlId::pin, ControlId::summarize, ControlId::print, ControlId::expand, ControlId::share})
        addTile(id);
    divider_ = Gtk::make_managed<Gtk::Box>();
    divider_->add_css_class("ombrel-bar-divider");
    divider_->set_valign(Gtk::Align::CENTER);
    append(*divider_);
    addTile(ControlId::translate);
    addTile(ControlId::cookieShield);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    append(*spacer);
    addTile(ControlId::downloads);
    addTile(ControlId::settings);
    auto& chat = addTile(ControlId::chat);
    chat.add_css_class("ombrel-chat");
    chat.set_margin_start(6);
    // The unread badge sits over the chat tile's top-trailing corner.
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    auto* image = images_[ControlId::chat];
    chat.unset_child();
    overlay->set_child(*image);
    badge_ = Gtk::make_managed<Gtk::Box>();
    badge_->add_css_class("ombrel-badge");
    badge_->set_halign(Gtk::Align::END);
    badge_->set_valign(Gtk::Align::START);
    overlay->add_overlay(*badge_);
    chat.set_child(*overlay);
    refresh();
}

Gtk::Button& BrowserControlBar::addTile(ControlId id) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* image = Gtk::make_managed<Gtk::Image>();
    button->set_child(*image);
    button->add_css_class("ombrel-tile");
    button->set_has_frame(false);
    button->set_focus_on_click(false);
    button->set_valign(Gtk::Align::CENTER);
    button->signal_clicked().connect([this, id] {
        if (const auto* action = commands_.actionFor(id)) (*action)();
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

void BrowserControlBar::refresh() {
    row_ = chrome::browser_control_bar::controls(snapshot_ ? snapshot_() : chrome::ControlBarSnapshot{});
    for (auto& [id, button] : buttons_) button->set_visible(false);
    divider_->set_visible(false);
    for (const auto& spec : row_) {
        if (spec.id == ControlId::divider) divider_->set_visible(true);
        auto* button = this->button(spec.id);
        if (!button) continue;
        // A control the window cannot carry out yet is not offered.
        const bool hasAction = commands_.actionFor(spec.id) != nullptr;
        button->set_visible(hasAction);
        if (!hasAction) continue;
        images_[spec.id]->set_from_icon_name(chrome::iconNameForSymbol(spec.symbol));
        images_[spec.id]->set_pixel_size(spec.id == ControlId::chat ? 17 : 16);
        for (const char* look : {"look-inactive", "look-normal", "look-active"}) button->remove_css_class(look);
        button->add_css_class(spec.look == ControlLook::inactive ? "look-inactive"
                              : spec.look == ControlLook::active ? "look-active"
                                                                 : "look-normal");
        button->set_sensitive(spec.enabled);
        button->set_tooltip_text(spec.tooltip);
        if (spec.id == ControlId::chat) badge_->set_visible(spec.showsBadge);
    }
}

}  // namespace ombrel
