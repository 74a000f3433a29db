#pragma once

#include <gtkmm/widget.h>

#include <functional>

#include <sigc++/connection.h>

namespace ombrel {

/// An invisible view of the root view that reports its window as soon as it is in
/// one, so the content window is adopted (and the parking lot's host installed in it).
/// The report is made on the main loop's next idle turn: adopting may rearrange the
/// window's content, which must not happen while GTK is still rooting that content.
class WindowAdoptionReporter final : public Gtk::Widget {
public:
    WindowAdoptionReporter();
    ~WindowAdoptionReporter() override;

    /// What adopts a window; set by the application delegate. Unset: nothing is reported.
    static std::function<void(GtkWindow*)>& adoptContentWindow();

    /// Reports the window at once instead of on the next idle turn, for a caller that
    /// knows the content is rooted (a window built and about to be shown the first
    /// time): the window then shows its first frame as an adopted content window,
    /// instead of changing its look and its parking lot's host a few frames later.
    /// Not in a window: nothing is reported.
    void reportNow();

protected:
    void root_vfunc() override;
    void unroot_vfunc() override;
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    void reportWindow();
    sigc::connection pendingReport_;
};

}  // namespace ombrel
