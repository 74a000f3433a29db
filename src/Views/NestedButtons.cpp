#include "Views/NestedButtons.h"

#include <gtk/gtk.h>

namespace ombrel::views {

namespace {

/// The button's own primary click gesture (the one that emits "clicked").
GtkGesture* ownClickGesture(GtkWidget* button) {
    GListModel* controllers = gtk_widget_observe_controllers(button);
    GtkGesture* found = nullptr;
    const guint count = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < count && !found; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == GDK_BUTTON_PRIMARY)
            found = GTK_GESTURE(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

/// Whether a sensitive button other than `outer` lies between the widget at (x, y) of
/// `outer` and `outer`.
bool pressIsOnNestedButton(GtkWidget* outer, double x, double y) {
    for (GtkWidget* w = gtk_widget_pick(outer, x, y, GTK_PICK_DEFAULT); w && w != outer; w = gtk_widget_get_parent(w))
        if (GTK_IS_BUTTON(w) && gtk_widget_is_sensitive(w)) return true;
    return false;
}

void onOuterPressed(GtkGestureClick* gesture, int, double x, double y, gpointer outer) {
    if (pressIsOnNestedButton(GTK_WIDGET(outer), x, y))
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
}

}  // namespace

void yieldClicksToNestedButtons(Gtk::Button& outer) {
    if (GtkGesture* gesture = ownClickGesture(GTK_WIDGET(outer.gobj())))
        g_signal_connect(gesture, "pressed", G_CALLBACK(onOuterPressed), outer.gobj());
}

}  // namespace ombrel::views
