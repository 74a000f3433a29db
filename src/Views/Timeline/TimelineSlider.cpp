/*
 * Draws a time axis that slides under a fixed needle, turns drags and wheel steps on it into a
 * selected date, and builds the banner that names a past instant. A gesture step goes to model_,
 * whose answer passes through report(), which stores it and calls the owner's callbacks. Values
 * come the other way through setSelection(), which calls nothing back. draw() builds its axis
 * afresh from model_, earliest_ and the current time, so a change shows once area_ is queued for
 * drawing.
 */
#include "Views/Timeline/TimelineSlider.h"

#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/image.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <cmath>

namespace ombrel::views {

namespace {
// Both classes here pass this same pointer to installStyleSheet(), which remembers sheets by
// address, so further strips and banners do not add it again.
constexpr const char* kTimelineSliderCss = R"CSS(
.ombrel-timeline-slider { background: @theme_base_color; }
.ombrel-timeline-zoom { min-width: 24px; min-height: 24px; padding: 0; border-radius: 4px; box-shadow: none;
    background: @theme_base_color; border: 1px solid alpha(gray, 0.3); color: alpha(currentColor, 0.7); }
.ombrel-history-banner { background: rgb(242, 230, 217); padding: 8px 16px; }
.ombrel-history-banner .ombrel-history-text { font-size: 12px; font-weight: 500; color: black; }
.ombrel-history-banner button { background: orange; color: white; border-radius: 6px; padding: 5px 10px;
    border: none; box-shadow: none; font-size: 11px; font-weight: 600; }
)CSS";

void setRgba(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& c, double alpha) {
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * alpha);
}

Gtk::Button* zoomButtonFace(Gtk::Button& button, const char* icon, const char* tooltip, const char* name) {
    button.set_icon_name(icon);
    accessible::setName(button, name);
    button.add_css_class("ombrel-timeline-zoom");
    button.set_tooltip_text(tooltip);
    button.set_focus_on_click(false);
    return &button;
}
}  // namespace

TimelineSlider::TimelineSlider() {
    installStyleSheet(kTimelineSliderCss);
    add_css_class("ombrel-timeline-slider");
    set_size_request(-1, kHeight);
    set_hexpand(true);
    set_vexpand(false);
    area_.set_content_height(kHeight);
    area_.set_hexpand(true);
    area_.set_draw_func(sigc::mem_fun(*this, &TimelineSlider::draw));
    set_child(area_);

    zoomButtonFace(zoomOut_, "list-remove-symbolic", "Zoom out", "Zoom the timeline out");
    zoomButtonFace(zoomIn_, "list-add-symbolic", "Zoom in", "Zoom the timeline in");
    // The buttons change the scale in model_ and redraw, without report(): the selected date stays
    // and no callback runs.
    zoomOut_.signal_clicked().connect([this] {
        model_.zoomOut();
        area_.queue_draw();
    });
    zoomIn_.signal_clicked().connect([this] {
        model_.zoomIn();
        area_.queue_draw();
    });
    zoomRow_.append(zoomOut_);
    zoomRow_.append(zoomIn_);
    zoomRow_.set_halign(Gtk::Align::END);
    zoomRow_.set_valign(Gtk::Align::CENTER);
    zoomRow_.set_margin_end(12);
    add_overlay(zoomRow_);

    // A drag that starts on the strip drives it until the button is released, wherever
    // the pointer goes meanwhile; one that starts elsewhere never reaches it.
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(1);
    // GestureDrag gives offsets from the press point, not steps, so the last offset is kept and
    // subtracted. Offsets of 3, 8 and 6 reach dragStep() as 3, 5 and -2; without the reset to 0 a
    // new drag would start with a jump.
    drag->signal_drag_begin().connect([this](double, double) {
        dragging_ = true;
        lastDragX_ = 0;
    });
    drag->signal_drag_update().connect([this](double x, double) {
        const double delta = x - lastDragX_;
        lastDragX_ = x;
        if (delta != 0) dragStep(delta);
    });
    drag->signal_drag_end().connect([this](double, double) { dragEnd(); });
    area_.add_controller(drag);

    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    // Returning true stops the event here. This controller sits on the whole overlay, unlike the
    // drag on area_, so the wheel also works over the zoom buttons.
    scroll->signal_scroll().connect([this](double, double dy) { return scrollStep(dy); }, false);
    add_controller(scroll);

    // The clock runs only while the strip is mapped, so a hidden strip asks for no redraws.
    signal_map().connect([this] { startClock(); });
    signal_unmap().connect([this] { clock_.disconnect(); });
}

// The timeout's lambda holds this, so it must be cut off before the members go.
TimelineSlider::~TimelineSlider() { clock_.disconnect(); }

void TimelineSlider::startClock() {
    clock_.disconnect();
    // The axis reads the time as it draws; once a second is enough for its labels.
    clock_ = Glib::signal_timeout().connect_seconds(
        [this] {
            area_.queue_draw();
            return true;
        },
        1);
}

// Redraws with the new limit but leaves the selection alone: model_ is given the limit with the
// next drag or wheel step.
void TimelineSlider::setEarliestDate(const Date& date) {
    if (date == earliest_) return;
    earliest_ = date;
    area_.queue_draw();
}

void TimelineSlider::setSelection(const Date& date, bool isPresent) {
    // An owner that passes back the value just reported ends here, since report() has already
    // stored it. A change of the flag alone, with the same date, still goes on.
    if (date == selected_ && isPresent == present_) return;
    selected_ = date;
    present_ = isPresent;
    const TimelineSliderModel::Selection incoming{date, isPresent};
    // A value the strip wrote itself leaves the axis where the gesture put it.
    if (!lastWritten_ || !(*lastWritten_ == incoming)) model_.follow(date, isPresent, Date::now());
    lastWritten_.reset();
    area_.queue_draw();
}

// The fields are stored before the callbacks run, because an owner may call setSelection() from
// inside them; with the old values still in place, that call would get past its first check.
void TimelineSlider::report(const TimelineSliderModel::Selection& selection) {
    selected_ = selection.date;
    present_ = selection.isPresent;
    lastWritten_ = selection;
    area_.queue_draw();
    if (onSelectionChanged) onSelectionChanged(selection.date, selection.isPresent);
    if (onDateChanged) onDateChanged(selection.date);
}

void TimelineSlider::dragStep(double deltaX) {
    report(model_.drag(deltaX, Date::now(), earliest_));
}

void TimelineSlider::dragEnd() {
    // Ignores an end with no begin, so onDragEnded runs at most once for each drag. A press
    // released without moving reports the selection as it stood.
    if (!dragging_) return;
    dragging_ = false;
    model_.endDrag();
    if (onDragEnded) onDragEnded(selected_, present_);
}

bool TimelineSlider::scrollStep(double deltaY) {
    // The negated test refuses NaN too, and a delta of exactly 0.1 is left untaken.
    if (!(std::abs(deltaY) > 0.1)) return false;  // a sideways swipe goes on to the views beneath
    if (dragging_) return true;                   // taken, but a drag under way is not zoomed
    // Unlike the buttons, a wheel step goes through report(), so the owner hears of the selection
    // that comes with the new scale.
    report(model_.scrollWheel(deltaY, Date::now(), earliest_));
    return true;
}

void TimelineSlider::returnToPresent() {
    model_.returnToPresent();
    const Date now = Date::now();
    report({now, true});
}

std::string TimelineSlider::captionText() const {
    if (present_) return "Now";
    return calendar_.format(selected_, platform::LocalCalendar::Style::medium,
                            platform::LocalCalendar::Style::shortStyle);
}

std::string TimelineSlider::levelText() const { return timeline::displayName(model_.scaleLevel()); }

// Paints from back to front: shading, ticks, level label, then needle and caption over them.
void TimelineSlider::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const Gdk::RGBA fg = get_style_context()->get_color();
    timeline::Axis axis;
    axis.now = Date::now();
    axis.earliestDate = earliest_;
    axis.pixelsPerDay = model_.pixelsPerDay();
    axis.offset = model_.dragOffset();
    axis.viewWidth = width;
    axis.needleX = width - kNeedleRightMargin;

    // The strip's top edge against the map.
    cr->set_source_rgba(0.5, 0.5, 0.5, 0.2);
    cr->set_line_width(1);
    cr->move_to(0, 0.5);
    cr->line_to(width, 0.5);
    cr->stroke();

    // Before the first data: shaded, closed by a line.
    if (const double xE = timeline::noDataWidth(axis); xE > 0) {
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.15);
        cr->rectangle(0, 0, xE, height);
        cr->fill();
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.3);
        cr->set_line_width(1);
        cr->move_to(xE, 0);
        cr->line_to(xE, height);
        cr->stroke();
    }

    // Centres s on (cx, cy): a text 40 wide at cx 100 starts at x 80. It draws in the colour
    // already set on cr, so the caller sets that first.
    auto text = [&](const std::string& s, double cx, double cy, int size, Pango::Weight weight) {
        auto layout = area_.create_pango_layout(s);
        Pango::FontDescription font;
        font.set_size(size * PANGO_SCALE);
        font.set_weight(weight);
        layout->set_font_description(font);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        cr->move_to(cx - w / 2.0, cy - h / 2.0);
        layout->show_in_cairo_context(cr);
        return std::pair<int, int>(w, h);
    };

    cr->set_line_width(1);
    for (const auto& tick : timeline::ticks(axis, calendar_)) {
        // Set again for each tick, because the label below changes the colour on the same context.
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.5);
        cr->move_to(tick.x, height - 15);
        cr->line_to(tick.x, height - 5);
        cr->stroke();
        setRgba(cr, fg, 0.6);
        text(tick.label, tick.x, height - 25, 9, Pango::Weight::NORMAL);
    }

    // The level label in the top leading corner.
    {
        auto layout = area_.create_pango_layout(levelText());
        Pango::FontDescription font;
        font.set_size(9 * PANGO_SCALE);
        font.set_weight(Pango::Weight::MEDIUM);
        layout->set_font_description(font);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        // The box adds 6 at each side and 2 above and below, centred on (35, 12). A label of 30 by
        // 12 gives a box of 42 by 16 at (14, 4), with its text at (20, 6).
        const double bw = w + 12, bh = h + 4, bx = 35 - bw / 2, by = 12 - bh / 2;
        cr->set_source_rgba(1, 1, 1, 0.8);
        cr->rectangle(bx, by, bw, bh);
        cr->fill();
        setRgba(cr, fg, 0.6);
        cr->move_to(bx + 6, by + 2);
        layout->show_in_cairo_context(cr);
    }

    // The needle: head, shaft and caption, centred on (needleX, H / 2).
    // (The shaft is shorter than the head-to-caption stack would like, so the caption
    // stays inside the 50-point strip.)
    const double nx = axis.needleX, top = 1;
    // The head runs from y 1 down to its point at 9, the shaft from 11 to 31, and the caption text
    // starts at 33. A text 12 high has its box from 31 to 47, inside the strip's 50.
    cr->set_source_rgb(0.9, 0.1, 0.1);
    cr->move_to(nx, top + 8);
    cr->line_to(nx - 5, top);
    cr->line_to(nx + 5, top);
    cr->close_path();
    cr->fill();
    cr->rectangle(nx - 1, top + 10, 2, 20);
    cr->fill();
    const std::string caption = captionText();
    auto layout = area_.create_pango_layout(caption);
    Pango::FontDescription font;
    font.set_size(8 * PANGO_SCALE);
    font.set_weight(present_ ? Pango::Weight::SEMIBOLD : Pango::Weight::MEDIUM);
    layout->set_font_description(font);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    const double cy = top + 32 + h / 2.0;
    // Under the needle, but never under the zoom buttons: a long date ends left of them.
    double zoomLeft = width - 64.0, zoomTop = 0;
    if (zoomRow_.get_width() > 0) zoomRow_.translate_coordinates(area_, 0, 0, zoomLeft, zoomTop);
    // The added 8 is 4 of padding at each side, which is why the text starts at boxLeft + 4.
    const double boxLeft = timeline::needleCaptionLeft(nx, w + 8, zoomLeft);
    captionBounds_ = Gdk::Rectangle(static_cast<int>(boxLeft), static_cast<int>(cy - h / 2.0 - 2), w + 8, h + 4);
    if (!present_) {
        cr->set_source_rgba(0.9, 0.1, 0.1, 0.1);
        cr->rectangle(boxLeft, cy - h / 2.0 - 2, w + 8, h + 4);
        cr->fill();
    }
    cr->set_source_rgb(0.9, 0.1, 0.1);
    cr->move_to(boxLeft + 4, cy - h / 2.0);
    layout->show_in_cairo_context(cr);
}

HistoricalModeBanner::HistoricalModeBanner() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12) {
    installStyleSheet(kTimelineSliderCss);
    add_css_class("ombrel-history-banner");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("document-open-recent-symbolic");
    icon->set_pixel_size(14);
    append(*icon);
    // The box owns the managed label once it is appended, so the raw pointer stays good for as
    // long as the label remains its child.
    label_ = Gtk::make_managed<Gtk::Label>();
    label_->add_css_class("ombrel-history-text");
    label_->set_hexpand(true);
    label_->set_xalign(0);
    // A narrow map wraps the instant onto a second line rather than cut it.
    label_->set_wrap(true);
    label_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    append(*label_);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* arrow = Gtk::make_managed<Gtk::Image>();
    arrow->set_from_icon_name("go-last-symbolic");
    face->append(*arrow);
    face->append(*Gtk::make_managed<Gtk::Label>("Return to Now"));
    return_.set_child(*face);
    return_.signal_clicked().connect([this] {
        if (onReturnToNow) onReturnToNow();
    });
    append(return_);
}

void HistoricalModeBanner::setDate(const Date& date) {
    const std::string text =
        "Viewing: " + calendar_.format(date, platform::LocalCalendar::Style::longStyle,
                                       platform::LocalCalendar::Style::shortStyle);
    // The time style is short, so nearby instants can give the same text; the label is then left
    // alone.
    if (label_->get_text().raw() != text) label_->set_text(text);
}

std::string HistoricalModeBanner::text() const { return label_->get_text(); }

}  // namespace ombrel::views
