/*
 * Uses the widget's own mapping as the moment to look up its root window, wrap it and pass it to
 * the shared delegate.
 */
#include "App/Gtk/WindowAdoptionReporter.h"

#include "App/AppDelegate.h"
#include "App/Gtk/GtkAppPlatform.h"

namespace ombrel::app::gtk {

WindowAdoptionReporter::WindowAdoptionReporter() {
    set_can_target(false);
    set_can_focus(false);
}

// Each mapping reports again; nothing here remembers an earlier one.
void WindowAdoptionReporter::on_map() {
    Gtk::Widget::on_map();
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    auto* delegate = AppDelegate::shared();
    auto* platform = GtkAppPlatform::instance();
    if (window && delegate && platform) delegate->adoptContentWindow(platform->wrap(*window));
}

}  // namespace ombrel::app::gtk
