/*
 * Feeds pointer events into a `FullscreenExitGripState` and carries out the steps it returns. The
 * drag gesture reports press, movement, release and cancellation; `act` turns each resulting step
 * into calls to the owner's callbacks. Hover and hint changes go into the same state, and painting
 * asks it for the tint at the current time. A tick callback queues redraws while the state pulses,
 * since the tint then changes without any event.
 */
#include "Views/Chrome/FullscreenExitGrip.h"

#include <gdkmm/frameclock.h>

#include "Views/RoundedRectPath.h"
#include "Views/ViewStyle.h"

#include <gtk/gtk.h>

namespace ombrel {

namespace {

constexpr const char* kExitGripCss = R"(
.ombrel-exit-grip { background-color: mix(@theme_bg_color, @theme_base_color, 0.5); }
)";

}  // namespace

FullscreenExitGrip::FullscreenExitGrip(bool showTutorial) : state_(showTutorial) {
    views::installStyleSheet(kExitGripCss);
    add_css_class("ombrel-exit-grip");
    set_vexpand(true);
    set_hexpand(false);
    set_cursor(Gdk::Cursor::create("col-resize"));
    set_tooltip_text("Drag or click to exit fullscreen");

    drag_ = Gtk::GestureDrag::create();
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double, double) {
        // The press is the grip's alone (the split layout leaves a full-width viewer be).
        drag_->set_state(Gtk::EventSequenceState::CLAIMED);
        state_.pressed();
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) { act(state_.moved(dx, dy)); });
    drag_->signal_drag_end().connect([this](double dx, double dy) { act(state_.released(dx, dy)); });
    drag_->signal_cancel().connect([this](Gdk::EventSequence*) { state_.cancelled(); });
    add_controller(drag_);

    motion_ = views::followHover(*this, [this](bool hovering) {
        state_.setHovering(hovering);
        queue_draw();
    });
}

FullscreenExitGrip::~FullscreenExitGrip() {
    if (tick_) remove_tick_callback(tick_);
}

// An exit step may arrive at several movements of one drag, so the owner's callbacks must tolerate
// repeats. The order matters to the owner: the fullscreen flag is cleared before
// `onExitFullscreen` runs. Unset callbacks are skipped.
void FullscreenExitGrip::act(chrome::FullscreenExitGripState::Step step) {
    using Step = chrome::FullscreenExitGripState::Step;
    switch (step) {
        case Step::none: break;
        case Step::exitFullscreen:
            if (setPageViewerFullscreen) setPageViewerFullscreen(false);
            if (onExitFullscreen) onExitFullscreen();
            break;
        case Step::click:
            if (onOpenToStackView) onOpenToStackView();
            break;
    }
}

// Converts microseconds to seconds. The monotonic clock keeps the pulse steady when the wall clock
// is changed, and both the hint's start and its tint must be timed by it.
double FullscreenExitGrip::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

void FullscreenExitGrip::restart(bool showTutorial) {
    // Replacing the whole state also forgets a press in progress. A tick still running needs no
    // removal here: it ends itself on the next frame if the new state does not pulse.
    state_ = chrome::FullscreenExitGripState(showTutorial);
    queue_draw();
}

void FullscreenExitGrip::setTopInset(double inset) {
    if (inset == topInset_) return;
    topInset_ = inset;
    queue_draw();
}

void FullscreenExitGrip::setShowTutorial(bool show) {
    if (show == state_.showTutorial()) return;
    state_.setShowTutorial(show, now());
    followPulse();
    queue_draw();
}

void FullscreenExitGrip::followPulse() {
    // `tick_` prevents a second callback when the hint is switched on again during a pulse. Each
    // frame is queued before the check, so the settled tint is painted once after the pulse ends.
    if (state_.isPulsing() && !tick_) {
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            queue_draw();
            if (state_.isPulsing()) return true;
            // Returning false makes GTK remove the callback, so the id is cleared first; the
            // destructor would otherwise remove an id that no longer exists.
            tick_ = 0;
            return false;
        });
    }
}

chrome::FullscreenExitGripState::Tint FullscreenExitGrip::currentTint() const { return state_.tint(now()); }

int FullscreenExitGrip::fixedSize(Gtk::Orientation orientation) const {
    // The height asks for nothing and comes from the parent through `set_vexpand`.
    return orientation == Gtk::Orientation::HORIZONTAL ? kWidth : 0;
}

void FullscreenExitGrip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width(), height = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    using Color = chrome::FullscreenExitGripState::TintColor;
    const auto tint = currentTint();
    if (tint.color != Color::none) {
        if (tint.color == Color::brand)
            cr->set_source_rgba(76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0, tint.opacity);
        else
            cr->set_source_rgba(0.5, 0.5, 0.5, tint.opacity);
        cr->rectangle(0, 0, width, height);
        cr->fill();
    }
    // Three dots in the middle of the height above the bottom band.
    const double band = topInset_ + kTimelineHeight;
    // With a height of 800 and a top inset of 50, the band is 100 and the middle is 350. The dots
    // span 3 * 5 + 2 * 5 = 25, so the first starts at 337.5. A window shorter than the band gives
    // a middle of 0 instead of a negative one.
    const double midY = std::max(0.0, height - band) / 2.0;
    constexpr double dotW = 4, dotH = 5, gap = 5, radius = 2;
    const double left = (width - dotW) / 2.0;
    double top = midY - (3 * dotH + 2 * gap) / 2.0;
    cr->set_source_rgba(0.5, 0.5, 0.5, 0.4);
    for (int i = 0; i < 3; ++i, top += dotH + gap) {
        views::roundedRectPath(cr, left, top, dotW, dotH, radius);
        cr->fill();
    }
}

}  // namespace ombrel
