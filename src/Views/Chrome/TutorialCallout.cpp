/*
 * Lays out and paints two tutorial widgets. The callout measures its text row, turns that into
 * bubble and pointer frames, and takes its size request, the row's allocation and the painted
 * shape from that one layout, so the three agree. The setters for pointer and mirroring only store
 * a value and ask GTK for a new pass. The circle runs on frame ticks: each turns elapsed time into
 * progress and requests a repaint, until progress reaches 1 and the ticks end.
 */
#include "Views/Chrome/TutorialCallout.h"

#include <gdkmm/frameclock.h>

#include "App/Chrome/AttentionAnimation.h"
#include "Views/Chrome/ChromeStyle.h"
#include "Views/RoundedRectPath.h"

#include <gtk/gtk.h>

#include <cmath>
#include <numbers>

namespace ombrel {

namespace {

// The brand green, sRGB 76, 140, 43.
constexpr double kBrandR = 76.0 / 255.0, kBrandG = 140.0 / 255.0, kBrandB = 43.0 / 255.0;

}  // namespace

TutorialCallout::TutorialCallout(const std::string& text, std::function<void()> onDismiss,
                                 chrome::CalloutEdge arrowEdge)
    : text_(text), onDismiss_(std::move(onDismiss)), edge_(arrowEdge) {
    chrome_style::install();
    add_css_class("ombrel-callout");
    label_.set_text(text);
    label_.set_wrap(false);
    label_.set_ellipsize(Pango::EllipsizeMode::NONE);
    label_.set_single_line_mode(false);  // a line break in the text still starts a new line
    label_.add_css_class("ombrel-callout-text");
    button_.set_label("Got it");
    button_.set_has_frame(false);
    button_.set_focus_on_click(false);
    button_.add_css_class("ombrel-callout-button");
    button_.set_valign(Gtk::Align::CENTER);
    button_.signal_clicked().connect([this] {
        if (onDismiss_) onDismiss_();
    });
    row_.append(label_);
    row_.append(button_);
    row_.set_valign(Gtk::Align::CENTER);
    // The row is parented by hand rather than through a container, so the destructor must unparent
    // it before the members go.
    row_.set_parent(*this);
}

TutorialCallout::~TutorialCallout() { row_.unparent(); }

chrome::chrome_geometry::CalloutLayout TutorialCallout::layout() const {
    const auto natural = naturalLayout();
    return pointerAt_ ? chrome::chrome_geometry::withPointerAt(natural, *pointerAt_) : natural;
}

void TutorialCallout::setPointerAt(std::optional<double> x) {
    if (pointerAt_ == x) return;
    pointerAt_ = x;
    queue_draw();
}

chrome::chrome_geometry::CalloutLayout TutorialCallout::naturalLayout() const {
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = -1, b2 = -1;
    row_.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    // The height is asked for the natural width, so it is that of the unwrapped text: a row of 200
    // by 20 gives a bubble size of 224 by 36.
    row_.measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
    // The row is padded 12 left and right and 8 above and below.
    const auto layout = chrome::chrome_geometry::calloutLayout(edge_, Size{natW + 24.0, natH + 16.0});
    return mirrored_ ? chrome::chrome_geometry::mirroredHorizontally(layout) : layout;
}

void TutorialCallout::setMirrored(bool mirrored) {
    if (mirrored_ == mirrored) return;
    mirrored_ = mirrored;
    // Unlike a moved pointer, this needs a new allocation: the row is placed from the bubble
    // frame, which mirroring can shift.
    queue_resize();
}

int TutorialCallout::fixedSize(Gtk::Orientation orientation) const {
    const auto size = layout().size;
    // Rounded up, since a width of 224.3 cut to 224 would clip the edge.
    return static_cast<int>(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? size.width : size.height));
}

// The offered size is ignored: the row goes where the layout puts the bubble, less the padding
// that naturalLayout() added, so a bubble 224 wide leaves it 200.
void TutorialCallout::size_allocate_vfunc(int, int, int) {
    const auto bubble = layout().bubbleFrame;
    Gtk::Allocation allocation(static_cast<int>(bubble.x + 12), static_cast<int>(bubble.y + 8),
                               static_cast<int>(bubble.width - 24), static_cast<int>(bubble.height - 16));
    row_.size_allocate(allocation, -1);
}

void TutorialCallout::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto geometry = layout();
    const Gdk::Rectangle bounds(0, 0, get_width(), get_height());
    auto cr = snapshot->append_cairo(bounds);
    // Bubble and pointer are one shape in the brand colour at 90 %.
    cr->set_source_rgba(kBrandR, kBrandG, kBrandB, 0.9);
    // Both outlines go into one fill, so the translucent colour is not laid on twice where they
    // overlap. Winding keeps an overlap filled when both run the same way round; even-odd would
    // punch a hole there.
    cr->set_fill_rule(Cairo::Context::FillRule::WINDING);
    cr->set_antialias(Cairo::ANTIALIAS_DEFAULT);
    const auto& bubble = geometry.bubbleFrame;
    views::roundedRectPath(cr, bubble.x, bubble.y, bubble.width, bubble.height, 8);
    if (geometry.pointer) {
        const auto tri = chrome::chrome_geometry::arrowPath(*geometry.pointer, geometry.pointerFrame);
        cr->move_to(tri[0].x, tri[0].y);
        cr->line_to(tri[1].x, tri[1].y);
        cr->line_to(tri[2].x, tri[2].y);
        cr->close_path();
    }
    cr->fill();
    snapshot_child(row_, snapshot);
}

// ---- Crayon circle ----------------------------------------------------------------------

CrayonCircleOverlay::CrayonCircleOverlay(double circleSize, double lineWidth, double drawProgress)
    : circleSize_(circleSize), lineWidth_(lineWidth), start_(drawProgress), progress_(drawProgress) {
    set_can_target(false);
    set_can_focus(false);
    add_css_class("ombrel-crayon-circle");
    if (progress_ < 1.0) startDrawing();
}

CrayonCircleOverlay::~CrayonCircleOverlay() {
    if (tick_) remove_tick_callback(tick_);
}

// The clock starts at the first tick, not at construction, so time spent before frames arrive does
// not eat into the drawing. Frame times are microseconds: 400000 after the first tick is passed on
// as 0.4 seconds.
void CrayonCircleOverlay::startDrawing() {
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const gint64 now = clock->get_frame_time();
        if (!startedAt_) startedAt_ = now;
        progress_ = chrome::attention::crayonProgress(start_, (now - *startedAt_) / 1e6);
        queue_draw();
        if (progress_ < 1.0) return true;
        // Returning false removes the callback, so the id is zeroed first; the destructor would
        // otherwise try to remove one that no longer exists.
        tick_ = 0;  // drawn: still from now on
        return false;
    });
}

void CrayonCircleOverlay::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                        int& naturalBaseline) const {
    minimum = natural = static_cast<int>(std::ceil(circleSize_ * 1.03 + lineWidth_));
    minimumBaseline = naturalBaseline = -1;
}

void CrayonCircleOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (progress_ <= 0.0) return;
    const double w = get_width(), h = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    // The stored value is the animation's target: at rest 3 % taller than wide.
    const auto scale = chrome::attention::crayonScale(1.0);
    cr->translate(w / 2, h / 2);
    cr->scale(scale.x, scale.y);
    cr->set_source_rgba(kBrandR, kBrandG, kBrandB, 1.0);
    cr->set_line_width(lineWidth_);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    const double radius = circleSize_ / 2;
    const double top = -std::numbers::pi / 2;
    // Angles grow clockwise because y points down: from the top, progress 0.25 ends at the
    // right-hand side.
    cr->arc(0, 0, radius, top, top + 2 * std::numbers::pi * std::min(1.0, progress_));
    cr->stroke();
}

}  // namespace ombrel
