/*
 * Answers the toolkit's size questions from fixedSize() alone: the size on offer is ignored, and
 * minimum and natural come out equal.
 */
#include "Views/FixedSizeWidget.h"

namespace ombrel::views {

Gtk::SizeRequestMode FixedSizeWidget::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void FixedSizeWidget::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = fixedSize(orientation);
    minimumBaseline = naturalBaseline = -1;
}

}  // namespace ombrel::views
