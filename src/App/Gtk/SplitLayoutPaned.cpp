#include "App/Gtk/SplitLayoutPaned.h"

#include <glibmm/main.h>

#include <cmath>

namespace ombrel::app {

namespace {
/// How far either side of the handle a press still grabs the divider.
constexpr double kGrabSlop = 6.0;
}  // namespace

SplitLayoutPaned::SplitLayoutPaned() : Gtk::Paned(Gtk::Orientation::HORIZONTAL) {
    set_shrink_start_child(true);
    set_shrink_end_child(false);
    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(1);
    drag_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    drag_->signal_drag_begin().connect([this](double startX, double startY) {
        double x = startX, y = startY;
        auto* host = drag_->get_widget();
        if (host && host != this && !host->translate_coordinates(*this, startX, startY, x, y)) x = -1e9;
        // A viewer filling the window has no divider: its own exit grip stands there.
        if (!actions_ || !get_end_child() || !get_end_child()->get_visible() || y < 0 || y > get_height() ||
            std::abs(x - get_position()) > kGrabSlop || !actions_->widths(get_width()).showsDividerGrip) {
            drag_->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
        dragging_ = true;
        actions_->dividerDragStarted();
        applyWidths();
    });
    drag_->signal_drag_update().connect([this](double dx, double) {
        if (!dragging_ || !actions_) return;
        actions_->dividerDragged(dx, get_width());
        applyWidths();
    });
    auto finish = [this] {
        if (!dragging_) return;
        dragging_ = false;
        if (actions_) actions_->dividerDragEnded();
        applyWidths();
    };
    drag_->signal_drag_end().connect([finish](double, double) { finish(); });
    drag_->signal_cancel().connect([finish](Gdk::EventSequence*) { finish(); });
}

void SplitLayoutPaned::attachDividerDrag(Gtk::Widget& ancestor) {
    // On an ancestor, whose capture runs before the paned's own handle drag, so the
    // position is only ever the one the actions give.
    ancestor.add_controller(drag_);
}

SplitLayoutPaned::~SplitLayoutPaned() { pendingApply_.disconnect(); }

void SplitLayoutPaned::setActions(RootActions* actions) {
    actions_ = actions;
    applyWidths();
}

void SplitLayoutPaned::applyWidths() {
    const int width = get_width();
    if (!actions_ || width <= 0) return;
    if (!get_end_child() || !get_end_child()->get_visible()) return;  // the map alone takes the width
    const int position = static_cast<int>(std::lround(actions_->widths(width).mapPaneWidth));
    if (get_position() != position) set_position(position);
}

void SplitLayoutPaned::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Paned::size_allocate_vfunc(width, height, baseline);
    if (width == lastWidth_) return;
    lastWidth_ = width;
    // The width the ratio is a share of changed: place the divider once this layout
    // pass is over, and let the list/map switch follow the new width.
    pendingApply_.disconnect();
    pendingApply_ = Glib::signal_idle().connect([this] {
        if (actions_) actions_->windowWidthChanged(get_width());
        applyWidths();
        return false;
    });
}

}  // namespace ombrel::app
