/*
 * Shows a running Organise job as a card with a moving drawing, its stage, the latest line and a
 * Stop button. The drawing redraws itself every frame from the clock and needs no input, while the
 * texts change only when show() is called with new progress. Stop just calls the function given to
 * the constructor.
 */
#include "Views/Chat/OrganiseProgressView.h"

#include "Views/Chat/ChatStyle.h"

#include <glibmm/markup.h>

#include <cmath>

namespace ombrel::views::chat {

namespace {

struct Colour {
    double r, g, b;
};
constexpr Colour kPalette[] = {{0.36, 0.68, 0.98}, {0.98, 0.6, 0.42}, {0.52, 0.8, 0.56},
                               {0.85, 0.55, 0.92}, {0.98, 0.8, 0.42}, {0.45, 0.78, 0.85}};
constexpr Colour kBrand = {76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0};
/// Seconds from 1 January 1970 to 1 January 2001, the drawing's time origin.
constexpr double kReferenceDateOffset = 978307200.0;

}  // namespace

AssemblingMindmapAnimation::AssemblingMindmapAnimation() {
    set_content_width(132);
    set_content_height(132);
    set_halign(Gtk::Align::CENTER);
    set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // Each frame is a function of the time and the size alone.
        const double t = static_cast<double>(g_get_real_time()) / 1e6 - kReferenceDateOffset;
        const double cx = w / 2.0, cy = h / 2.0;
        const int n = static_cast<int>(std::size(kPalette));
        const double radius = 0.34 * std::min(w, h);
        for (int i = 0; i < n; ++i) {
            // Six dots start 60 degrees apart and turn at 0.45, 0.59 or 0.73 radians a second by i
            // % 3. Dots i and i + 3 share a speed, so they stay opposite each other.
            const double a = 2 * M_PI * i / n + t * (0.14 * (i % 3) + 0.45);
            // The factor swings between 0.6 and 1. At 132 pixels the radius is about 44.9, so a
            // dot's centre stays within 44.9 of the middle and, with its own radius of at most 7,
            // inside the 66 available.
            const double r = radius * (0.8 + 0.2 * std::sin(0.9 * t + i));
            const double px = cx + r * std::cos(a), py = cy + r * std::sin(a);
            cr->set_source_rgba(kPalette[i].r, kPalette[i].g, kPalette[i].b, 0.22);
            cr->set_line_width(1);
            cr->move_to(cx, cy);
            cr->line_to(px, py);
            cr->stroke();
            const double d = 5 + 2 * std::sin(1.6 * t + 0.7 * i);
            cr->set_source_rgb(kPalette[i].r, kPalette[i].g, kPalette[i].b);
            cr->arc(px, py, d, 0, 2 * M_PI);
            cr->fill();
        }
        // Drawn last, so the centre covers the inner ends of the spokes.
        const double c = 9 + 1.5 * std::sin(1.2 * t);
        cr->set_source_rgb(kBrand.r, kBrand.g, kBrand.b);
        cr->arc(cx, cy, c, 0, 2 * M_PI);
        cr->fill();
        cr->set_source_rgba(1, 1, 1, 0.75);
        cr->arc(cx, cy, c / 2, 0, 2 * M_PI);
        cr->fill();
    });
    // The drawing keeps no state between frames, so the tick only asks for a redraw. It never ends
    // by itself; the destructor removes it by this id.
    tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget* widget, GdkFrameClock*, gpointer) -> gboolean {
            gtk_widget_queue_draw(widget);
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
}

AssemblingMindmapAnimation::~AssemblingMindmapAnimation() {
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
}

OrganiseProgressView::OrganiseProgressView(std::function<void()> onStop) : Gtk::Box(Gtk::Orientation::VERTICAL, 14) {
    installChatStyle();
    add_css_class("ombrel-chat-card");
    set_margin(4);
    append(animation_);
    title_.add_css_class("ombrel-chat-empty-title");
    append(title_);
    stage_.add_css_class("ombrel-chat-secondary");
    append(stage_);
    latest_.add_css_class("ombrel-chat-small");
    latest_.add_css_class("ombrel-chat-secondary");
    latest_.set_ellipsize(Pango::EllipsizeMode::END);
    // The fixed minimum height and the ellipsis keep a changing line from resizing the card.
    latest_.set_size_request(-1, 14);
    append(latest_);
    stop_.set_halign(Gtk::Align::CENTER);
    stop_.set_margin_top(6);
    stop_.signal_clicked().connect([onStop = std::move(onStop)] {
        // Calling an empty std::function would throw.
        if (onStop) onStop();
    });
    append(stop_);
}

// Sets the texts only and leaves the card's visibility alone. The latest line is escaped because a
// "&" or "<" in it would break the markup. When it is empty, latestText() returns one space.
void OrganiseProgressView::show(const ombrel::chat::OrganiseRunProgress& progress) {
    stage_.set_text(ombrel::chat::organiseStageLine(progress));
    // An empty line still keeps its row.
    latest_.set_markup("<i>" + Glib::Markup::escape_text(progress.latestLine.empty() ? " " : progress.latestLine) +
                       "</i>");
}

}  // namespace ombrel::views::chat
