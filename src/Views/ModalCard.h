#pragma once

#include <gtkmm/box.h>

#include <functional>

namespace ombrel::views {

/// Makes `scrim` the dimmed whole window under a modal card: its own presses go
/// nowhere and close nothing (a press on the card stays the card's), and `card`, `width`
/// wide, sits centred on it.
void placeCardOnScrim(Gtk::Box& scrim, Gtk::Box& card, int width);

/// Keys before any button of `widget` sees them: Return and Enter press nothing,
/// whichever button has the focus (a key meant for the page must not approve an agent's
/// action); Escape calls `onEscape`.
void refuseReturnAndAnswerEscape(Gtk::Widget& widget, std::function<void()> onEscape);

}  // namespace ombrel::views
