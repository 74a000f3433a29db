#pragma once

#include "App/KeyboardShortcutHandler.h"

#include <gtkmm/widget.h>

typedef struct _GtkEventController GtkEventController;

namespace ombrel {

/// An invisible view that catches the window-wide shortcuts before any view sees
/// them: once it is in a window it installs a capture-phase key monitor there, kept
/// while it moves between windows and removed only when the view goes away.
class KeyboardHandlerView final : public Gtk::Widget {
public:
    KeyboardHandlerView();
    ~KeyboardHandlerView() override;

    /// The callbacks and the dispatch table.
    KeyboardShortcutHandler handler;

    /// The key a hardware key code stands for, by its place on the keyboard.
    static KeyboardShortcutHandler::Key keyForKeycode(unsigned keycode);
    /// Where the keyboard focus of a window is.
    static KeyboardShortcutHandler::Focus focusIn(GtkWindow* window);
    bool isMonitorInstalled() const { return monitor_ != nullptr; }

protected:
    void root_vfunc() override;
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void removeMonitor();
    GtkEventController* monitor_ = nullptr;
    GtkWidget* monitoredWindow_ = nullptr;
};

}  // namespace ombrel
