/*
 * Draws a suggestion pill by hand and times its entrance. The constructor puts an icon and a label
 * in a box parented to the widget itself, and wires click and hover. For a fresh pill, on_map()
 * starts a tick callback that notes the start time on its first frame and queues redraws until the
 * entrance has settled. elapsed() turns that start into seconds, look() turns the seconds into
 * progress and decoration, and snapshot_vfunc() paints from them, so a frame never depends on the
 * one before.
 */
#include "Views/Chat/SuggestionPill.h"

#include "App/Chrome/SymbolIcons.h"
#include "Views/RoundedRectPath.h"
#include "Views/ViewStyle.h"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/binlayout.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

namespace ombrel::views {

namespace {

namespace pill = suggestion_pill;

void installSuggestionPillCss() {
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    // Without a display the flag stays false, so a later pill tries again.
    if (installed || !display) return;
    installed = true;
    const auto brand = pill::sparklesColour();
    auto css = Gtk::CssProvider::create();
    // CSS wants channels from 0 to 255: 0.5 gives 127.5, rounded to 128. Whole numbers also keep a
    // locale's decimal comma out of the text.
    css->load_from_data(".ombrel-pill-sparkles { color: rgb(" + std::to_string(std::lround(brand.red * 255)) + "," +
                        std::to_string(std::lround(brand.green * 255)) + "," +
                        std::to_string(std::lround(brand.blue * 255)) + "); }");
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// One gradient stop: its position along the gradient and its colour channels, all from 0 to 1 as
// cairo takes them.
struct Stop {
    double at, r, g, b, a;
};
// purple, blue, cyan, mint, yellow, orange, pink, purple
constexpr Stop kRainbow[] = {
    {0.0, 0.69, 0.32, 0.87, 1}, {0.14, 0.0, 0.48, 1.0, 1}, {0.28, 0.2, 0.78, 0.95, 1}, {0.42, 0.0, 0.78, 0.75, 1},
    {0.57, 1.0, 0.8, 0.0, 1},   {0.71, 1.0, 0.58, 0.0, 1}, {0.85, 1.0, 0.18, 0.33, 1}, {1.0, 0.69, 0.32, 0.87, 1},
};
// clear, purple .45, blue .55, cyan .65, mint .55, pink .45, clear
constexpr Stop kBand[] = {
    {0.0, 0.69, 0.32, 0.87, 0}, {0.17, 0.69, 0.32, 0.87, 0.45}, {0.33, 0.0, 0.48, 1.0, 0.55},
    {0.5, 0.2, 0.78, 0.95, 0.65}, {0.67, 0.0, 0.78, 0.75, 0.55}, {0.83, 1.0, 0.18, 0.33, 0.45},
    {1.0, 1.0, 0.18, 0.33, 0},
};

}  // namespace

SuggestionPill::SuggestionPill(const std::string& text, bool fresh)
    : fresh_(fresh), row_(Gtk::Orientation::HORIZONTAL, 7) {
    installSuggestionPillCss();
    // A plain widget has no layout of its own; this one measures row_ and gives it the pill's
    // whole area.
    set_layout_manager(Gtk::BinLayout::create());
    add_css_class("ombrel-suggestion-pill");
    set_hexpand(true);
    set_cursor("pointer");
    sparkles_.set_from_icon_name(chrome::iconNameForSymbol("sparkles"));
    sparkles_.set_pixel_size(11);
    sparkles_.add_css_class("ombrel-pill-sparkles");
    sparkles_.set_valign(Gtk::Align::BASELINE);
    label_.set_text(text);
    label_.set_wrap(true);
    // Breaks inside a word when it must, so one long word cannot force the pill wide.
    label_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label_.set_xalign(0.0f);
    label_.set_hexpand(true);
    label_.set_valign(Gtk::Align::BASELINE);
    Pango::AttrList attributes;
    // An absolute size is in pixels, not points, so the font resolution does not scale it.
    auto size = Pango::Attribute::create_attr_size_absolute(13 * PANGO_SCALE);
    attributes.insert(size);
    label_.set_attributes(attributes);
    row_.append(sparkles_);
    row_.append(label_);
    setMargins(row_, 11, 8);
    row_.set_parent(*this);

    auto click = Gtk::GestureClick::create();
    click->set_button(1);
    click->signal_released().connect([this](int, double x, double y) {
        // The coordinates are relative to the pill, so pressing and then letting go outside it
        // does nothing.
        if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height()) activated.emit();
    });
    add_controller(click);
    followHover(*this, [this](bool hovering) {
        hovering_ = hovering;
        queue_draw();
    });
}

SuggestionPill::~SuggestionPill() {
    if (tickId_) remove_tick_callback(tickId_);
    // A child attached with set_parent() has to be detached by hand before the widget goes.
    row_.unparent();
}

void SuggestionPill::on_map() {
    Gtk::Widget::on_map();
    // Mapping happens again whenever the pill is hidden and shown. A start time means the entrance
    // has begun, and an id means a callback is already waiting for its first frame.
    if (!fresh_ || startedAt_ || tickId_) return;
    // The entrance runs once, from the first frame on screen.
    tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        const double now = static_cast<double>(clock->get_frame_time()) / 1e6;
        // Taken on the first tick and not in on_map(), so a wait before the first frame does not
        // use up the entrance.
        if (!startedAt_) startedAt_ = now;
        queue_draw();
        if (!pill::isSettled(now - *startedAt_, fresh_)) return true;
        // Returning false makes GTK drop the callback, so the id is cleared first and the
        // destructor does not remove it twice.
        tickId_ = 0;
        return false;
    });
}

double SuggestionPill::elapsed() const {
    if (!startedAt_) return 0.0;
    auto clock = const_cast<SuggestionPill*>(this)->get_frame_clock();
    // Started but without a frame clock, as when the pill is not realized: the time at which the
    // decoration's dismissal has ended.
    if (!clock) return pill::kDismissAt + pill::kDismissDuration;
    return static_cast<double>(clock->get_frame_time()) / 1e6 - *startedAt_;
}

suggestion_pill::Look SuggestionPill::look() const { return pill::lookAt(elapsed(), fresh_); }

double SuggestionPill::fillOpacity() const { return hovering_ ? pill::kHoverFillOpacity : pill::kFillOpacity; }

void SuggestionPill::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width();
    const double h = get_height();
    if (w <= 0 || h <= 0) return;
    const auto now = look();
    if (!firstDrawnLook_) firstDrawnLook_ = now;
    const auto colour = get_style_context()->get_color();
    const double r = colour.get_red(), g = colour.get_green(), b = colour.get_blue();

    // The pill itself, wiped in from the leading edge.
    const double shown = w * std::min(now.progress, 1.0);
    if (shown > 0) {
        // The clip takes whole pixels, so the edge is rounded up: a width of 201 at progress 0.25
        // gives 50.25 and clips at 51.
        snapshot->push_clip(Gdk::Rectangle(0, 0, static_cast<int>(std::ceil(shown)), static_cast<int>(h)));
        {
            // The inner scope releases the context, which finishes the fill and outline before the
            // row is drawn over them.
            auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
            roundedRectPath(cr, 0, 0, w, h, pill::kCornerRadius);
            cr->set_source_rgba(r, g, b, fillOpacity());
            cr->fill();
            // A line is centred on its path, so an inset of half its width keeps it inside the
            // pill. The radius shrinks by the same amount to keep the corners concentric.
            roundedRectPath(cr, 0.5, 0.5, w - 1, h - 1, pill::kCornerRadius - 0.5);
            cr->set_line_width(1);
            cr->set_source_rgba(r, g, b, pill::kOutlineOpacity);
            cr->stroke();
        }
        // This override draws the child itself, inside the clip, so the text is wiped in together
        // with the fill.
        snapshot_child(row_, snapshot);
        snapshot->pop();
    }
    if (!fresh_ || now.decoration <= 0) return;

    // Over it, unmasked: the sweeping band and the glowing border.
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    roundedRectPath(cr, 0, 0, w, h, pill::kCornerRadius);
    cr->clip();
    const double band = w * pill::kBandWidth;
    // The band is centred on the wipe's edge: at width 200 and progress 0.5 both are at 100. Its
    // end stops are transparent, so the paint below leaves the rest of the pill untouched.
    const double left = w * now.progress - band / 2;
    auto sweep = Cairo::LinearGradient::create(left, 0, left + band, 0);
    for (const auto& stop : kBand) sweep->add_color_stop_rgba(stop.at, stop.r, stop.g, stop.b, stop.a);
    cr->set_source(sweep);
    cr->paint_with_alpha(now.decoration);
    cr->reset_clip();
    auto rainbow = Cairo::LinearGradient::create(0, 0, w, h);
    for (const auto& stop : kRainbow) rainbow->add_color_stop_rgba(stop.at, stop.r, stop.g, stop.b, stop.a);
    // Stroking takes no opacity, so the border goes into a group that is then painted once with
    // the faded alpha.
    cr->push_group();
    roundedRectPath(cr, 0.75, 0.75, w - 1.5, h - 1.5, pill::kCornerRadius - 0.75);
    cr->set_line_width(1.5);
    cr->set_source(rainbow);
    cr->stroke();
    cr->pop_group_to_source();
    cr->paint_with_alpha(pill::kBorderOpacity * now.decoration);
}

}  // namespace ombrel::views
