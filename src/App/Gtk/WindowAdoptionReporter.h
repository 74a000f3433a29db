#pragma once

#include <gtkmm.h>

namespace ombrel::app::gtk {

/// An invisible widget that the root view mounts: when it is placed into a window
/// it hands that window to the application delegate as the content window.
class WindowAdoptionReporter : public Gtk::Widget {
public:
    WindowAdoptionReporter();

protected:
    void on_map() override;
};

}  // namespace ombrel::app::gtk
