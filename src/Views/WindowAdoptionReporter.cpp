/*
 * Keeps at most one idle report waiting for the widget: rooting replaces it, while unrooting,
 * destruction and an immediate report cancel it. The window is looked up when the report runs, not
 * when it is queued.
 */
#include "Views/WindowAdoptionReporter.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

namespace ombrel {

WindowAdoptionReporter::WindowAdoptionReporter() : Glib::ObjectBase("OmbrelWindowAdoptionReporter") {
    set_can_target(false);
    set_focusable(false);
}

WindowAdoptionReporter::~WindowAdoptionReporter() { pendingReport_.disconnect(); }

std::function<void(GtkWindow*)>& WindowAdoptionReporter::adoptContentWindow() {
    static std::function<void(GtkWindow*)> adopt;
    return adopt;
}

void WindowAdoptionReporter::root_vfunc() {
    Gtk::Widget::root_vfunc();
    pendingReport_.disconnect();
    // Capturing `this` bare is sound because the destructor disconnects the report; returning
    // false makes it run once.
    pendingReport_ = Glib::signal_idle().connect([this] {
        reportWindow();
        return false;
    });
}

void WindowAdoptionReporter::unroot_vfunc() {
    pendingReport_.disconnect();
    Gtk::Widget::unroot_vfunc();
}

void WindowAdoptionReporter::reportNow() {
    pendingReport_.disconnect();
    reportWindow();
}

void WindowAdoptionReporter::reportWindow() {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    if (GTK_IS_WINDOW(root) && adoptContentWindow()) adoptContentWindow()(GTK_WINDOW(root));
}

void WindowAdoptionReporter::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                           int& naturalBaseline) const {
    // Asks for no room, so the layout around it is unchanged; -1 means no baseline.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

}  // namespace ombrel
