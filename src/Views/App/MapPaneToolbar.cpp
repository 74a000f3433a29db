/*
 * Draws a list of toolbar items as a row of icon buttons and sends each click to one callback.
 * `show` compares the new list with the stored one and, on a difference, discards the old buttons
 * and builds new ones; `items_` and `buttons_` are filled in step, so an index in one fits the
 * other. `button` relies on that pairing to find a widget by its control.
 */
#include "Views/App/MapPaneToolbar.h"

#include "App/Chrome/SymbolIcons.h"
#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

#include <gtkmm/image.h>

namespace ombrel::app {

namespace {

constexpr const char* kMapToolbarCss =
    ".ombrel-map-toolbar button { padding: 8px; border-radius: 8px; min-width: 0; min-height: 0;"
    " color: rgb(76,140,43); background: rgba(76,140,43,0.1); border: none; box-shadow: none; }"
    ".ombrel-map-toolbar button:disabled { opacity: 0.5; }";

}  // namespace

MapPaneToolbar::MapPaneToolbar() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("ombrel-map-toolbar");
    set_margin(16);
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::START);
    views::installStyleSheet(kMapToolbarCss);
}

void MapPaneToolbar::show(const std::vector<MapPaneToolbarItem>& items) {
    if (items == items_ && buttons_.size() == items.size()) return;
    // The row owns the managed buttons, so removing them here ends any pointer obtained earlier
    // from `button()`; callers must ask again after a rebuild.
    for (auto* button : buttons_) remove(*button);
    buttons_.clear();
    items_ = items;
    for (const auto& item : items_) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(chrome::iconNameForSymbol(item.symbol));
        button->set_child(*image);
        button->set_tooltip_text(item.tooltip);
        views::accessible::setName(*button, views::accessible::actionName(item.tooltip));
        button->set_sensitive(item.enabled);
        const auto control = item.control;
        // The control is captured by value because `items_` is replaced on a rebuild. `onActivate`
        // is looked up at the click, so it may be set after `show`.
        button->signal_clicked().connect([this, control] {
            if (onActivate) onActivate(control);
        });
        append(*button);
        buttons_.push_back(button);
    }
    set_visible(!items_.empty());
}

Gtk::Button* MapPaneToolbar::button(MapPaneControl control) {
    for (std::size_t i = 0; i < items_.size() && i < buttons_.size(); ++i)
        if (items_[i].control == control) return buttons_[i];
    return nullptr;
}

}  // namespace ombrel::app
