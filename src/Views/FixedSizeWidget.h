#pragma once

#include <gtkmm/widget.h>

namespace ombrel::views {

/// A widget that asks for one size whatever its container offers: its request mode is
/// constant and `fixedSize` gives its minimum and natural size in each orientation
/// (no baseline).
class FixedSizeWidget : public Gtk::Widget {
protected:
    /// The width (horizontal) or the height (vertical) asked for, in pixels.
    virtual int fixedSize(Gtk::Orientation orientation) const = 0;

    Gtk::SizeRequestMode get_request_mode_vfunc() const final;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const final;
};

}  // namespace ombrel::views
