#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>

namespace ombrel::views {

/// Adds a view's style sheet to the default display once for the run (a later call
/// with the same text is a no-op; without a display nothing happens).
void installStyleSheet(const char* css);

/// A new managed image of a named icon of the icon theme.
Gtk::Image* themeIcon(const char* name);

/// Begins the row of a warning banner: `rowClass`, at least `width` pixels wide, led
/// by the theme's warning icon of `iconClass`, kept to the row's top.
void beginWarningRow(Gtk::Box& row, const char* rowClass, int width, const char* iconClass);

/// Makes `button` the frameless close button of a panel, card or banner: the theme's
/// close icon and `tooltip`; a press calls `onClose`. A caller adds its own classes.
void makeCloseButton(Gtk::Button& button, const char* tooltip, std::function<void()> onClose);

/// Takes every child out of `container` (a box, a flow box or a list box).
template <typename Container>
void removeChildren(Container& container) {
    while (auto* child = container.get_first_child()) container.remove(*child);
}

/// Styles `widget` as a mark laid over a corner of another (a dot, a badge, a chip):
/// `cssClass`, aligned to `horizontal` and `vertical`, and letting presses through.
void pinToCorner(Gtk::Widget& widget, const char* cssClass, Gtk::Align horizontal, Gtk::Align vertical);

/// Styles `card` as a card centred in its overlay: `cssClass`, centred both ways,
/// taking the height it is given, `width` pixels wide at the least.
void centreCard(Gtk::Widget& card, const char* cssClass, int width);

/// Tells `changed` each time the pointer comes onto `widget` (true) and leaves it
/// (false); the controller that follows it is `widget`'s, and is given back.
Glib::RefPtr<Gtk::EventControllerMotion> followHover(Gtk::Widget& widget, std::function<void(bool)> changed);

/// Sets `widget`'s margins: `horizontal` pixels at either side, `vertical` above and below.
void setMargins(Gtk::Widget& widget, int horizontal, int vertical);

/// Makes `widget` a panel floating at the top centre of its overlay, `top` pixels from
/// the top, 16 from either side, `width` pixels wide at the least.
void floatAtTop(Gtk::Widget& widget, int top, int width);

/// Makes `scroller` show `child` scrolling up and down only, as tall as the child
/// up to `maxHeight` pixels.
void scrollVertically(Gtk::ScrolledWindow& scroller, Gtk::Widget& child, int maxHeight);

}  // namespace ombrel::views
