#pragma once

#include <gtkmm/widget.h>

#include <functional>

namespace ombrel {

/// An invisible view of the root view that reports its window as soon as it is in
/// one, so the content window is adopted (and the parking lot's host installed in it).
class WindowAdoptionReporter final : public Gtk::Widget {
public:
    WindowAdoptionReporter();

    /// What adopts a window; set by the application delegate. Unset: nothing is reported.
    static std::function<void(GtkWindow*)>& adoptContentWindow();

protected:
    void root_vfunc() override;
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
};

}  // namespace ombrel
