#pragma once

#include <gtkmm/image.h>

namespace ombrel::views {

/// Adds a view's style sheet to the default display once for the run (a later call
/// with the same text is a no-op; without a display nothing happens).
void installStyleSheet(const char* css);

/// A new managed image of a named icon of the icon theme.
Gtk::Image* themeIcon(const char* name);

}  // namespace ombrel::views
