#pragma once

#include <gtkmm/button.h>

namespace ombrel::views {

/// Lets the buttons inside `outer` (a tile's pin mark, its close mark) take the clicks
/// made on them. A button catches its presses before its children do and claims the
/// release, so left alone `outer` takes every click and a nested button never gets
/// one: a press that lands on a sensitive button inside `outer` is given up by
/// `outer`'s own click gesture.
void yieldClicksToNestedButtons(Gtk::Button& outer);

}  // namespace ombrel::views
