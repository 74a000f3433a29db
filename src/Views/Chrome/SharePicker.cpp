/*
 * Builds a popover with one frameless button that copies the address it was constructed with to
 * the clipboard and then closes the popover.
 */
#include "Views/Chrome/SharePicker.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "App/Chrome/SymbolIcons.h"
#include "Views/AccessibleName.h"

namespace ombrel {

SharePicker::SharePicker(Url url) : url_(std::move(url)) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(chrome::iconNameForSymbol("doc.on.doc"));
    auto* label = Gtk::make_managed<Gtk::Label>("Copy Link");
    row->append(*icon);
    row->append(*label);
    copyLink_.set_child(*row);
    // The button's child is a row of icon and text, so its accessible name is tied to the label
    // explicitly.
    views::accessible::labelWith(copyLink_, *label);
    copyLink_.set_has_frame(false);
    copyLink_.signal_clicked().connect([this] {
        get_clipboard()->set_text(url_.absoluteString());
        popdown();
    });
    box_.append(copyLink_);
    set_child(box_);
    set_position(Gtk::PositionType::BOTTOM);
}

}  // namespace ombrel
