#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace ombrel::views::accessible {

/// Gives `widget` the name a screen reader reads for it (for an icon button, the name of
/// what it does), in place of any the toolkit would take from its child (an icon's, which
/// reads as the icon's type).
void setName(Gtk::Widget& widget, const std::string& name);
/// The name of what a control does, from its tooltip: the tooltip without the key that
/// does the same, written after it in brackets ("Hide Page View (Ctrl+/)" names "Hide
/// Page View").
std::string actionName(const std::string& tooltip);
/// Gives `widget` a description a screen reader reads after its name.
void setDescription(Gtk::Widget& widget, const std::string& description);
/// Makes the text of `label` the name of `control`, and the text of `description` (when
/// given) what describes it: a settings row's title and explanation for its switch. A
/// menu (`Gtk::DropDown`) and the button in it both.
void labelWith(Gtk::Widget& control, Gtk::Widget& label, Gtk::Widget* description = nullptr);

}  // namespace ombrel::views::accessible
