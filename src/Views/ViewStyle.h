#pragma once

#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <functional>

namespace ombrel::views {

/// Adds a view's style sheet to the default display once for the run (a later call
/// with the same text is a no-op; without a display nothing happens).
void installStyleSheet(const char* css);

/// A new managed image of a named icon of the icon theme.
Gtk::Image* themeIcon(const char* name);

/// Makes `button` the frameless close button of a panel, card or banner: the theme's
/// close icon and `tooltip`; a press calls `onClose`. A caller adds its own classes.
void makeCloseButton(Gtk::Button& button, const char* tooltip, std::function<void()> onClose);

}  // namespace ombrel::views
