/*
 * Turns key presses made anywhere in a window into calls on the shortcut handler. Entering a
 * window hooks a key controller onto it. Each press is then reduced to a layout-independent key, a
 * set of modifier bits and the kind of widget holding focus, and the handler's answer decides
 * whether the press travels on. The controller and the window it sits on are remembered together,
 * so that destruction can unhook them.
 */
#include "Views/KeyboardHandlerView.h"

#include <gtk/gtk.h>

namespace ombrel {

using Key = KeyboardShortcutHandler::Key;
using Focus = KeyboardShortcutHandler::Focus;

namespace {

unsigned modifierBits(GdkModifierType state) {
    unsigned bits = 0;
    if (state & GDK_SHIFT_MASK) bits |= KeyboardShortcutHandler::shift;
    if (state & GDK_CONTROL_MASK) bits |= KeyboardShortcutHandler::command;
    if (state & GDK_ALT_MASK) bits |= KeyboardShortcutHandler::option;
    if (state & GDK_LOCK_MASK) bits |= KeyboardShortcutHandler::capsLock;
    // Super, Meta and Hyper all fold into one bit, so the handler can't tell them apart.
    if (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) bits |= KeyboardShortcutHandler::super;
    return bits;
}

bool isWebView(GtkWidget* widget) {
    // Looking the type up by name needs no WebKit header. The result is 0 while no such type is
    // registered, and then no widget can be a web view.
    const GType type = g_type_from_name("WebKitWebView");
    return type && g_type_is_a(G_OBJECT_TYPE(widget), type);
}

}  // namespace

KeyboardHandlerView::KeyboardHandlerView() : Glib::ObjectBase("OmbrelKeyboardHandlerView") {
    set_can_target(false);
    set_focusable(false);
}

KeyboardHandlerView::~KeyboardHandlerView() { removeMonitor(); }

void KeyboardHandlerView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                        int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

// Works by position: on a French AZERTY keyboard the key printed Z sits where QWERTY has W, sends
// 25 and so counts as `w`.
Key KeyboardHandlerView::keyForKeycode(unsigned keycode) {
    // Hardware key codes (evdev + 8): the same key whatever the layout.
    switch (keycode) {
        case 9: return Key::escape;
        case 65: return Key::space;
        case 28: return Key::t;
        case 57: return Key::n;
        case 25: return Key::w;
        case 61: return Key::slash;
        case 60: return Key::period;
        case 27: return Key::r;
        case 39: return Key::s;
        case 33: return Key::p;
        case 41: return Key::f;
        case 34: return Key::leftBracket;
        case 35: return Key::rightBracket;
        case 113: return Key::left;
        case 114: return Key::right;
        case 71: return Key::f5;
        default: return Key::other;
    }
}

Focus KeyboardHandlerView::focusIn(GtkWindow* window) {
    GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    if (!focus) return Focus::elsewhere;
    // A read-only field or text view doesn't count as editable text and falls through to the web
    // view test.
    if ((GTK_IS_EDITABLE(focus) && gtk_editable_get_editable(GTK_EDITABLE(focus))) ||
        (GTK_IS_TEXT_VIEW(focus) && gtk_text_view_get_editable(GTK_TEXT_VIEW(focus))))
        return Focus::editableText;
    // Focus may rest on a widget inside the web view, so the ancestors are tested too.
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w))
        if (isWebView(w)) return Focus::webView;
    return Focus::elsewhere;
}

void KeyboardHandlerView::root_vfunc() {
    Gtk::Widget::root_vfunc();
    if (monitor_) return;
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    if (!GTK_IS_WINDOW(root)) return;
    monitor_ = gtk_event_controller_key_new();
    // In the capture phase the window gets the press before the focused widget does; a true result
    // from the handler stops it there.
    gtk_event_controller_set_propagation_phase(monitor_, GTK_PHASE_CAPTURE);
    g_signal_connect(monitor_, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* controller, guint, guint keycode, GdkModifierType state,
                                    gpointer data) -> gboolean {
                         auto* self = static_cast<KeyboardHandlerView*>(data);
                         auto* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
                         return self->handler.handleKeyEvent(keyForKeycode(keycode), modifierBits(state),
                                                             focusIn(window));
                     }),
                     this);
    monitoredWindow_ = GTK_WIDGET(root);
    // GTK clears the pointer if the window dies first, which tells `removeMonitor` to leave the
    // window alone.
    g_object_add_weak_pointer(G_OBJECT(monitoredWindow_), reinterpret_cast<gpointer*>(&monitoredWindow_));
    // The window takes ownership of the controller here; `monitor_` only borrows it.
    gtk_widget_add_controller(monitoredWindow_, monitor_);
}

void KeyboardHandlerView::removeMonitor() {
    if (!monitor_) return;
    if (monitoredWindow_) {
        g_object_remove_weak_pointer(G_OBJECT(monitoredWindow_), reinterpret_cast<gpointer*>(&monitoredWindow_));
        gtk_widget_remove_controller(monitoredWindow_, monitor_);
    }
    monitor_ = nullptr;
    monitoredWindow_ = nullptr;
}

}  // namespace ombrel
