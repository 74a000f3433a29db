#include "Views/AccessibleName.h"

#include <gtk/gtk.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>

namespace ombrel::views::accessible {

void setName(Gtk::Widget& widget, const std::string& name) {
    auto* accessible = GTK_ACCESSIBLE(widget.gobj());
    // An icon button is labelled by its icon, whose name is its type: the name alone says it.
    gtk_accessible_reset_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

std::string actionName(const std::string& tooltip) {
    if (tooltip.empty() || tooltip.back() != ')') return tooltip;
    const auto open = tooltip.rfind(" (");
    return open == std::string::npos || open == 0 ? tooltip : tooltip.substr(0, open);
}

void setDescription(Gtk::Widget& widget, const std::string& description) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description.c_str(), -1);
}

void labelWith(Gtk::Widget& control, Gtk::Widget& label, Gtk::Widget* description) {
    auto* accessible = GTK_ACCESSIBLE(control.gobj());
    gtk_accessible_update_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(), nullptr, -1);
    if (description) {
        gtk_accessible_update_relation(accessible, GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, description->gobj(), nullptr,
                                       -1);
        // The toolkit reads a description from the property alone.
        if (auto* text = dynamic_cast<Gtk::Label*>(description)) setDescription(control, text->get_text());
    }
    // A menu's own button takes the keyboard: it reads as the menu does.
    if (dynamic_cast<Gtk::DropDown*>(&control))
        if (auto* button = control.get_first_child()) labelWith(*button, label, description);
}

}  // namespace ombrel::views::accessible
