/*
 * Paints the two drag pictures with Cairo and Pango. Each function lays out its text first,
 * derives the picture's size from the measured text plus padding, and hands picture() a lambda
 * that paints background, mark and text back to front. picture() runs it on a memory surface and
 * turns the pixels into a texture.
 */
#include "Views/SidebarDragPreview.h"

#include "Views/RoundedRectPath.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>
#include <glibmm/ustring.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace ombrel::views::SidebarDragPreview {

namespace {

/// A picture `w` by `h` pixels at `scale`, drawn by `paint` in points.
template <typename Paint>
Glib::RefPtr<Gdk::Texture> picture(int w, int h, int scale, Paint paint) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, w * scale, h * scale);
    {
        // The context lives only in this block, so it has let go of the surface before the pixels
        // are read.
        auto cr = Cairo::Context::create(surface);
        cr->scale(scale, scale);
        paint(cr);
    }
    surface->flush();
    // Cairo may pad its pixel rows, so the row length comes from the surface and is not computed
    // as width times four.
    const auto stride = static_cast<gsize>(surface->get_stride());
    // Copies the pixels, so the texture does not depend on the surface, which goes when this
    // function returns.
    auto bytes = Glib::Bytes::create(surface->get_data(), stride * static_cast<gsize>(surface->get_height()));
    // Cairo's ARGB32 is a premultiplied native 32-bit word with alpha on top, which a
    // little-endian machine stores as B, G, R, A.
    return Gdk::MemoryTexture::create(surface->get_width(), surface->get_height(),
                                      Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED, bytes, stride);
}

Glib::RefPtr<Pango::Layout> textLayout(Gtk::Widget& widget, const std::string& text, double points, bool bold) {
    auto layout = widget.create_pango_layout(text);
    Pango::FontDescription font = widget.get_pango_context()->get_font_description();
    // Pango counts in fractions of a point: 11.0 points become 11 * 1024 = 11264.
    font.set_size(static_cast<int>(points * PANGO_SCALE));
    font.set_weight(bold ? Pango::Weight::BOLD : Pango::Weight::NORMAL);
    layout->set_font_description(font);
    return layout;
}

}  // namespace

Glib::RefPtr<Gdk::Texture> siteNode(Gtk::Widget& widget, const std::string& title, const RgbaColor& color) {
    auto layout = textLayout(widget, title, 11.0, false);
    // Ellipsizing needs a width to work against. A shorter title still measures its own width, so
    // the picture shrinks to fit it.
    layout->set_width(320 * PANGO_SCALE);
    layout->set_ellipsize(Pango::EllipsizeMode::END);
    int textW = 0, textH = 0;
    layout->get_pixel_size(textW, textH);
    constexpr int kMark = 14;
    // Padding, mark, gap, text, padding: a text 100 wide gives 6 + 14 + 4 + 100 + 6 = 130.
    const int w = 6 + kMark + 4 + textW + 6;
    const int h = 4 + std::max(kMark, textH) + 4;
    return picture(w, h, 1, [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        roundedRectPath(cr, 0, 0, w, h, 4);
        cr->set_source_rgb(0.98, 0.98, 0.98);
        cr->fill();
        // The site's mark: a disc in the topic colour where the favicon stands in the row.
        cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
        cr->arc(6 + kMark / 2.0, h / 2.0, kMark / 2.0 - 1, 0, 2 * M_PI);
        cr->fill();
        cr->set_source_rgb(0.1, 0.1, 0.1);
        cr->move_to(6 + kMark + 4, (h - textH) / 2.0);
        layout->show_in_cairo_context(cr);
    });
}

Glib::RefPtr<Gdk::Texture> subtopic(Gtk::Widget& widget, const std::string& name, const RgbaColor& color) {
    // Glib::ustring changes case by Unicode character, where a bytewise conversion would miss
    // accented letters.
    auto layout = textLayout(widget, Glib::ustring(name).uppercase(), 9.0, true);
    int textW = 0, textH = 0;
    layout->get_pixel_size(textW, textH);
    const int w = 8 + textW + 8;
    const int h = 4 + textH + 4;
    return picture(w, h, 1, [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        roundedRectPath(cr, 0, 0, w, h, 4);
        cr->set_source_rgb(0.92, 0.92, 0.92);
        cr->fill();
        cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
        cr->move_to(8, 4);
        layout->show_in_cairo_context(cr);
    });
}

}  // namespace ombrel::views::SidebarDragPreview
