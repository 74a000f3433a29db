#pragma once

#include "Platform/RgbaColor.h"

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

#include <string>

namespace ombrel::views {

/// The pictures that follow the pointer while a sidebar row is dragged: a site node as
/// its site's mark in the topic colour beside its title (11 pt) on the window
/// background, padded 6 by 4 and rounded (radius 4); a subtopic as its name in upper
/// case, 9 pt bold in the topic colour, padded 8 by 4 on the header grey. Drawn with
/// the widget's fonts.
namespace SidebarDragPreview {

Glib::RefPtr<Gdk::Texture> siteNode(Gtk::Widget& widget, const std::string& title, const RgbaColor& color);
Glib::RefPtr<Gdk::Texture> subtopic(Gtk::Widget& widget, const std::string& name, const RgbaColor& color);

}  // namespace SidebarDragPreview

}  // namespace ombrel::views
