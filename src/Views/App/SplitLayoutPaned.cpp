#include "Views/App/SplitLayoutPaned.h"

#include "App/RootActions.h"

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

SplitLayoutPaned::~SplitLayoutPaned() {
    pendingApply_.disconnect();
    if (clock_) {
        g_signal_handler_disconnect(clock_, layoutHandler_);
        g_object_unref(clock_);
    }
}

void SplitLayoutPaned::on_realize() {
    Gtk::Paned::on_realize();
    if (clock_) return;
    // Connected after the window's surface, whose handler lays the window out: this
    // one runs once that layout is over, in the same frame.
    clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
    if (!clock_) return;
    g_object_ref(clock_);
    layoutHandler_ = g_signal_connect(clock_, "layout", G_CALLBACK(&SplitLayoutPaned::onLayoutPassOver), this);
}

void SplitLayoutPaned::on_unrealize() {
    if (clock_) {
        g_signal_handler_disconnect(clock_, layoutHandler_);
        g_object_unref(clock_);
        clock_ = nullptr;
        layoutHandler_ = 0;
    }
    Gtk::Paned::on_unrealize();
}

void SplitLayoutPaned::onLayoutPassOver(GdkFrameClock*, gpointer self) {
    auto* layout = static_cast<SplitLayoutPaned*>(self);
    if (!layout->widthChangePending_) return;
    layout->pendingApply_.disconnect();
    layout->widthChanged();
}

void SplitLayoutPaned::widthChanged() {
    widthChangePending_ = false;
    if (actions_) actions_->windowWidthChanged(get_width());
    applyWidths();
}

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
    // pass is over, and let the list/map switch follow the new width. That is done
    // before the frame is painted (a new position lays the window out again in the
    // same frame): the first frames of a new window, and of a resize, already have the
    // divider where it belongs, and the page beside it is sized once. The idle turn is
    // for a layout without a frame clock; it also runs when the main loop is idle first.
    widthChangePending_ = true;
    pendingApply_.disconnect();
    pendingApply_ = Glib::signal_idle().connect([this] {
        if (widthChangePending_) widthChanged();
        return false;
    });
}

}  // namespace ombrel::app
