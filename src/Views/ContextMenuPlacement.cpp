#include "Views/ContextMenuPlacement.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/rectangle.h>
#include <gdkmm/surface.h>
#include <gtkmm/native.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <functional>

namespace ombrel::views {

void ContextMenuPlacement::pointAt(Gtk::Popover& menu, double x, double y) {
    menu.set_has_arrow(false);
    // Beside the pointer the toolkit slides a popover along the screen's edge; below it,
    // it could only flip it above, and a menu taller than both sides ran off the screen.
    menu.set_position(Gtk::PositionType::RIGHT);
    menu.set_valign(Gtk::Align::START);
    menu.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
}

void ContextMenuPlacement::fitToScreen(Gtk::Popover& menu) {
    auto* parent = menu.get_parent();
    auto* native = parent ? parent->get_native() : nullptr;
    const auto surface = native ? native->get_surface() : Glib::RefPtr<Gdk::Surface>();
    if (!surface) return;
    const auto monitor = surface->get_display()->get_monitor_at_surface(surface);
    if (!monitor) return;
    Gdk::Rectangle screen;
    monitor->get_geometry(screen);
    // The menu's frame and padding lie around its scrolled rows.
    const int rows = std::max(48, screen.get_height() - 2 * kScreenMargin - 24);
    std::function<void(Gtk::Widget&)> cap = [&](Gtk::Widget& widget) {
        if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(&widget)) {
            scrolled->set_max_content_height(rows);
            scrolled->set_propagate_natural_height(true);
            return;
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) cap(*child);
    };
    cap(menu);
}

}  // namespace ombrel::views
