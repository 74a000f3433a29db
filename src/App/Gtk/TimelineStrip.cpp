/*
 * Mirrors the content view's timeline state in a label, a needle and a return button. refresh() is
 * the one place that reads that state; it caches the past/present side in past_, which the
 * needle's draw function reads when it next paints. The button only asks the content view to
 * return to the present, and the strip itself changes at the following refresh().
 */
#include "App/Gtk/TimelineStrip.h"

#include "Views/ViewStyle.h"

namespace ombrel::app {

namespace {
constexpr int kTimelineHeight = 50;
constexpr const char* kTimelineCss = R"CSS(
.ombrel-timeline { background: @theme_base_color; border-top: 1px solid alpha(gray, 0.2); padding: 0 16px; }
.ombrel-timeline-date { font-size: 12px; font-weight: 500; }
.ombrel-timeline.ombrel-past .ombrel-timeline-date { color: #d0342c; }
.ombrel-timeline button { padding: 2px 10px; border-radius: 8px; box-shadow: none; border: none;
    background: rgba(76, 140, 43, 0.1); color: rgb(76, 140, 43); }
)CSS";
}  // namespace

void TimelineStrip::installStyle() {
    views::installStyleSheet(kTimelineCss);
}

// The date is ignored when `present` is true.
std::string TimelineStrip::describe(bool present, const Date& date) {
    if (present) return "Now";
    return "Map as of " + date.formatLocal("%e %b %Y, %H:%M");
}

TimelineStrip::TimelineStrip(ContentView& content) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), content_(content) {
    installStyle();
    add_css_class("ombrel-timeline");
    set_size_request(-1, kTimelineHeight);
    set_hexpand(true);
    // The needle marks the moment on view: red, like the past's date beside it.
    needle_.set_content_width(10);
    needle_.set_content_height(kTimelineHeight);
    // With a width of 10 and a height of 50, the line runs at x = 5 from y = 8 to y = 42, with a
    // dot at its top. It is fainter while the present is shown.
    needle_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const double x = width / 2.0;
        cr->set_source_rgba(0.82, 0.2, 0.17, past_ ? 1.0 : 0.55);
        cr->set_line_width(2.0);
        cr->move_to(x, 8);
        cr->line_to(x, height - 8);
        cr->stroke();
        cr->arc(x, 8, 3.5, 0, 2 * 3.14159265358979);
        cr->fill();
    });
    date_.add_css_class("ombrel-timeline-date");
    date_.set_valign(Gtk::Align::CENTER);
    date_.set_hexpand(true);
    date_.set_xalign(0);
    return_.set_label("Back to Now");
    return_.set_valign(Gtk::Align::CENTER);
    return_.signal_clicked().connect([this] { content_.returnToPresent(); });
    append(needle_);
    append(date_);
    append(return_);
    // Sets the text and the button's visibility before the first state change arrives.
    refresh();
}

void TimelineStrip::refresh() {
    const auto& s = content_.state();
    const auto text = describe(s.isViewingPresent, s.timelineDate);
    if (date_.get_text().raw() != text) date_.set_text(text);
    return_.set_visible(!s.isViewingPresent);
    // past_ starts false, matching a strip without the past class, so the class and the needle are
    // touched only when the side flips. Moving from one past date to another changes just the
    // text.
    if (past_ != !s.isViewingPresent) {
        past_ = !s.isViewingPresent;
        if (past_)
            add_css_class("ombrel-past");
        else
            remove_css_class("ombrel-past");
        needle_.queue_draw();
    }
}

}  // namespace ombrel::app
