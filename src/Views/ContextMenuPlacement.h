#pragma once

#include <gtkmm/popover.h>

namespace ombrel::views {

/// A context menu opened at a point of its parent widget, as desktop menus open: beside
/// the pointer with its top at the pointer, moved up along the screen's bottom edge when
/// it would run past it, and never taller than the screen (its rows scroll then).
/// Main thread only.
class ContextMenuPlacement {
public:
    /// Points `menu` at (`x`, `y`) of its parent and places it so. Call before it opens.
    static void pointAt(Gtk::Popover& menu, double x, double y);
    /// Caps the menu's height at the screen its parent is on; call as it opens (its rows
    /// are in place then).
    static void fitToScreen(Gtk::Popover& menu);
    /// What the screen's edges keep clear around the menu.
    static constexpr int kScreenMargin = 8;
};

}  // namespace ombrel::views
