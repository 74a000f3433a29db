/*
 * Turns plain descriptions of cards, topic boxes, subtopic boxes and ribbons into GSK render
 * nodes. A face's key() condenses what its picture depends on into 64 bits, and the matching
 * builder records the picture into a snapshot and frees that into a node which the caller then
 * owns. Text comes from a shared cache of Pango layouts. Collapsed boxes and wavy cards are also
 * rasterized at pixelScale_ and warped into a texture, while large ribbons are split into squares
 * of side ribbonPiece_.
 */
#include "Views/Nodes/NodePainter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "App/Nodes/BranchTreeStructure.h"
#include "App/Nodes/CharacterOutline.h"
#include "Platform/ColorContrast.h"

namespace ombrel::views {

namespace {

// On reaching this many entries the text cache is emptied as a whole, not trimmed.
constexpr std::size_t kMostLayouts = 4000;
/// Pictures smaller than this (either side) are shown at their own size.
constexpr int kSmallImage = 64;

// The alpha argument multiplies the colour's own alpha and does not replace it.
GdkRGBA rgba(const RgbaColor& c, double alpha = 1.0) {
    return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                   static_cast<float>(c.alpha * alpha)};
}
/// The colour of a name written on a topic's colour: one that stands out from it.
GdkRGBA inkOn(const RgbaColor& fill) { return rgba(color_contrast::labelInk(fill)); }

GdkRGBA grey(double value, double alpha) {
    return GdkRGBA{static_cast<float>(value), static_cast<float>(value), static_cast<float>(value),
                   static_cast<float>(alpha)};
}
graphene_rect_t grect(double x, double y, double w, double h) {
    graphene_rect_t r;
    graphene_rect_init(&r, static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::max(w, 0.0)),
                       static_cast<float>(std::max(h, 0.0)));
    return r;
}
// The radius is held to half the shorter side, so passing half the width of a square gives a
// circle.
GskRoundedRect rounded(double x, double y, double w, double h, double radius) {
    const graphene_rect_t r = grect(x, y, w, h);
    GskRoundedRect rr;
    gsk_rounded_rect_init_from_rect(&rr, &r, static_cast<float>(std::min({radius, w / 2, h / 2})));
    return rr;
}
// GTK draws a border inward from the outline, so a ring around a box must be given a rectangle
// larger than the box.
void border(GtkSnapshot* s, const GskRoundedRect& rr, double width, const GdkRGBA& colour) {
    const float w = static_cast<float>(width);
    const float widths[4] = {w, w, w, w};
    const GdkRGBA colours[4] = {colour, colour, colour, colour};
    gtk_snapshot_append_border(s, &rr, widths, colours);
}
void setSource(cairo_t* cr, const RgbaColor& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}
// Adds a subpath and leaves the current path in place, so several polygons can be collected and
// filled together.
void polygon(cairo_t* cr, const std::vector<Point>& pts, bool close) {
    if (pts.empty()) return;
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    if (close) cairo_close_path(cr);
}
// Reads the first point unconditionally, so callers must make sure the list is not empty.
CanvasRect boundsOf(const std::vector<Point>& pts) {
    double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}
// A layout is always appended at the snapshot's origin, hence the translation, kept between save
// and restore so that later drawing is not shifted.
void appendLayout(GtkSnapshot* s, const Glib::RefPtr<Pango::Layout>& layout, double x, double y, const GdkRGBA& ink) {
    gtk_snapshot_save(s);
    graphene_point_t at;
    graphene_point_init(&at, static_cast<float>(x), static_cast<float>(y));
    gtk_snapshot_translate(s, &at);
    gtk_snapshot_append_layout(s, layout->gobj(), &ink);
    gtk_snapshot_restore(s);
}

/// Mixes values into a 64-bit key.
struct KeyMixer {
    std::uint64_t state = SubtreeDigest::kInitial;
    KeyMixer& operator<<(double v) {
        // Numbers go in by bit pattern, so the slightest change of a value changes the word that
        // is mixed.
        state = SubtreeDigest::mixWord(state, std::bit_cast<std::uint64_t>(v));
        return *this;
    }
    KeyMixer& operator<<(std::int64_t v) {
        state = SubtreeDigest::mixWord(state, static_cast<std::uint64_t>(v));
        return *this;
    }
    KeyMixer& operator<<(bool v) { return *this << static_cast<std::int64_t>(v); }
    // Without this overload an int argument would be ambiguous between the double and the 64-bit
    // integer forms.
    KeyMixer& operator<<(int v) { return *this << static_cast<std::int64_t>(v); }
    KeyMixer& operator<<(const std::string& v) {
        // std::hash promises equal results only within one run of the program, so keys must not be
        // stored across runs.
        return *this << static_cast<std::int64_t>(std::hash<std::string>{}(v));
    }
    KeyMixer& operator<<(const RgbaColor& c) { return *this << c.red << c.green << c.blue << c.alpha; }
    KeyMixer& operator<<(Point p) { return *this << p.x << p.y; }
    // The fields that topic and subtopic boxes share. Two faces that differ only in a field
    // missing here would get the same key.
    KeyMixer& operator<<(const PlateFace& f) {
        return *this << f.center << f.s << f.zoom << f.name << f.color << f.isCollapsed << f.hiddenChildren
                     << static_cast<int>(f.stubEdge) << f.opacity;
    }
};

/// A Cairo context drawing over the given rectangle of the snapshot.
cairo_t* cairoOver(GtkSnapshot* s, const CanvasRect& b) {
    const graphene_rect_t area = grect(b.x, b.y, b.width, b.height);
    // The caller owns the context and must destroy it before the snapshot is turned into a node.
    return gtk_snapshot_append_cairo(s, &area);
}

/// Strokes a character outline's paths: those of the second pass thinner and fainter.
void strokeOutline(cairo_t* cr, const CharacterShape& outline, bool closed, const RgbaColor& color, double width,
                   double secondPassAlpha) {
    for (std::size_t i = 0; i < outline.strokePaths.size(); ++i) {
        // The second pass is a half-open range: with begin 2 and end 4, paths 2 and 3 are stroked
        // at 0.65 of the width and with the fainter alpha.
        const bool second = i >= outline.secondPassBegin && i < outline.secondPassEnd;
        polygon(cr, outline.strokePaths[i], closed);
        setSource(cr, color, second ? secondPassAlpha : 1.0);
        cairo_set_line_width(cr, width * (second ? 0.65 : 1.0));
        cairo_stroke(cr);
    }
}

}  // namespace

// Inverts each channel and keeps alpha, so orange (1, 0.5, 0) becomes blue (0, 0.5, 1).
RgbaColor complementOf(const RgbaColor& c) { return RgbaColor{1 - c.red, 1 - c.green, 1 - c.blue, c.alpha}; }

// Takes over the caller's reference to the node and returns either the same node or a texture node
// in its place. The node is drawn into an image covering the area, then a second image is filled
// by asking sourceOf, for each output point in node space, where its colour comes from. What lies
// outside the area is lost, so the area must have room for the warped shape.
GskRenderNode* NodePainter::distorted(GskRenderNode* node, const CanvasRect& area,
                                      const NodeDistortion::SourceOf& sourceOf) {
    if (!node) return nullptr;
    const double ps = pixelScale_;
    // Rounded up so that a partly covered last pixel is kept: 100.2 points at pixel scale 2 need
    // 201 pixels.
    const int width = static_cast<int>(std::ceil(area.width * ps)), height = static_cast<int>(std::ceil(area.height * ps));
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return node;  // nothing to gain, or too large
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(drawn);
    // The scale is set before the translation, so the area's top-left corner lands on pixel (0, 0)
    // and a point p on (p - origin) * ps.
    cairo_scale(cr, ps, ps);
    cairo_translate(cr, -area.x, -area.y);
    gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    // Cairo must finish its pending drawing before the pixels are read directly.
    cairo_surface_flush(drawn);
    // The drawn image replaces the node from here on, so the reference taken over from the caller
    // ends here.
    gsk_render_node_unref(node);
    const int stride = cairo_image_surface_get_stride(drawn);
    GBytes* pixels = nullptr;
    {
        // g_bytes_new_take releases its memory with g_free, so the buffer has to come from
        // g_malloc.
        auto* out = static_cast<std::uint8_t*>(g_malloc(static_cast<gsize>(stride) * height));
        NodeDistortion::remap(cairo_image_surface_get_data(drawn), out, width, height, stride, ps, [&](Point p) {
            // The remapping works relative to the area's corner and sourceOf in node space, so
            // points are shifted on the way in and back on the way out.
            const Point from = sourceOf({p.x + area.x, p.y + area.y});
            return Point{from.x - area.x, from.y - area.y};
        });
        pixels = g_bytes_new_take(out, static_cast<gsize>(stride) * height);
    }
    cairo_surface_destroy(drawn);
    // Cairo's 32-bit pixels are the toolkit's default memory layout (premultiplied).
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, pixels, static_cast<gsize>(stride));
    // The texture keeps its own reference to the bytes.
    g_bytes_unref(pixels);
    // The size comes from the rounded pixel counts, not from the area: 201 pixels at scale 2 cover
    // 100.5 points. Using 100.2 would squeeze the texture and blur it.
    const graphene_rect_t bounds = grect(area.x, area.y, width / ps, height / ps);
    GskRenderNode* result = gsk_texture_node_new(texture, &bounds);
    g_object_unref(texture);
    return result;
}

// Bulges a node around the middle of the box and passes ownership on as distorted does. The area
// should be larger than the box, as the swollen edge needs space. The negated test also sends a
// NaN strength back unchanged.
GskRenderNode* NodePainter::swollen(GskRenderNode* node, const CanvasRect& box, const CanvasRect& area,
                                    double strength, double bound) {
    if (!node || !(strength > 0)) return node;
    const Size size{box.width, box.height};
    return distorted(node, area, [&](Point p) {
        const Point q = NodeDistortion::bulge({p.x - box.x, p.y - box.y}, size, {0.5, 0.5}, strength, bound);
        return Point{q.x + box.x, q.y + box.y};
    });
}

// Every field that card() reads is mixed in. One that it starts to read must be added here as
// well, or two cards that look different would share a key.
std::uint64_t CardFace::key() const {
    KeyMixer k;
    k << center << s << zoom << color << isCurrent << collapsedMark << hiddenChildren << static_cast<int>(stubEdge)
      << domain << hasHost << character.has_value() << storedCharacterFloods << static_cast<int>(body)
      << static_cast<std::int64_t>(shownCount) << opacity;
    // Whether there is a character was already mixed above, so a card without one differs from a
    // card whose style has the value 0.
    if (character) k << static_cast<int>(character->style) << character->intensity;
    for (const CardTile& t : tiles)
        k << t.rect.x << t.rect.y << t.rect.width << t.rect.height << t.url.absoluteString() << t.usesLiveKey;
    // A new picture is a new texture with a serial of its own.
    for (const TileTexturePtr& image : tileImages) k << static_cast<std::int64_t>(image ? image->serial : 0);
    // A missing icon counts as 0, so its arrival changes the key unless its serial is 0 too.
    k << static_cast<std::int64_t>(favicon ? favicon->serial : 0);
    return k.state;
}

// The minimum size belongs in the key because topicBoxRect sizes the plate from it. Only the
// character's style is mixed, as topic outlines are drawn at a fixed intensity of 1.
std::uint64_t TopicFace::key() const {
    KeyMixer k;
    k << static_cast<const PlateFace&>(*this) << isPinned << character.has_value() << minSize.width << minSize.height;
    if (character) k << static_cast<int>(*character);
    return k.state;
}

std::uint64_t SubtopicFace::key() const {
    KeyMixer k;
    k << static_cast<const PlateFace&>(*this) << isSelected;
    return k.state;
}

std::size_t NodePainter::LayoutKeyHash::operator()(const LayoutKey& k) const {
    KeyMixer m;
    m << k.text << k.px << k.width << k.bold << k.lines << k.centred;
    return static_cast<std::size_t>(m.state);
}

NodePainter::NodePainter(Glib::RefPtr<Pango::Context> context) : context_(std::move(context)) {}

// Returns a layout shared through the cache. Callers may measure and draw it but must not change
// it, since the same object answers later calls with the same key.
Glib::RefPtr<Pango::Layout> NodePainter::layout(const std::string& text, double px, double width, bool bold,
                                                 int lines, bool centred) {
    LayoutKey key{text, px, width, bold, lines, centred};
    if (auto it = layouts_.find(key); it != layouts_.end()) return it->second;
    if (layouts_.size() >= kMostLayouts) layouts_.clear();  // zooming makes new sizes; start again
    auto layout = Pango::Layout::create(context_);
    layout->set_text(text);
    Pango::FontDescription font;
    font.set_family("Sans");
    // Pango counts in units of 1/1024 of a pixel, so 11 px becomes 11264. Sizes below one pixel
    // are raised to one.
    font.set_absolute_size(std::max(px, 1.0) * PANGO_SCALE);
    if (bold) font.set_weight(Pango::Weight::SEMIBOLD);
    layout->set_font_description(font);
    layout->set_width(static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    layout->set_ellipsize(Pango::EllipsizeMode::END);
    // To Pango a negative height is a limit on lines per paragraph: -2 allows two lines, and the
    // ellipsis set above ends the second.
    layout->set_height(-lines);
    // Breaks between words where it can and inside a word that is too long for a line of its own.
    layout->set_wrap(Pango::WrapMode::WORD_CHAR);
    layout->set_alignment(centred ? Pango::Alignment::CENTER : Pango::Alignment::LEFT);
    layouts_.emplace(std::move(key), layout);
    return layout;
}

// The name is centred in a layout 120 * s wide, so the logical rectangle's x is the free space
// left of the text. Callers that place the layout by its text width must subtract that x.
Glib::RefPtr<Pango::Layout> NodePainter::nameLayout(const PlateFace& f, Pango::Rectangle& logical) {
    auto text = layout(topicDisplayName(f.name), 11 * f.zoom, 120 * f.s, true, 2, true);
    Pango::Rectangle ink;
    text->get_pixel_extents(ink, logical);
    return text;
}

// Draws count dots in a line along one edge of the box, centred on that edge. The dots are sized
// by the box scale, while their gaps and distance from the box follow the zoom.
void NodePainter::drawStubs(GtkSnapshot* s, const CanvasRect& box, double sc, double zoom, int count, StubEdge edge,
                            const RgbaColor& color, double alpha) {
    if (count <= 0) return;
    const double d = 6 * sc, gap = 4 * zoom, out = (6 * 0.5 + 2) * zoom;
    const bool row = edge == StubEdge::top || edge == StubEdge::bottom;
    // Three dots at scale and zoom 1 run over 3 * 6 + 2 * 4 = 26 points.
    const double run = count * d + (count - 1) * gap;
    const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    double x = 0, y = 0;
    // Each dot's centre lies `out` beyond the edge. At scale and zoom 1 a top dot starts 8 above
    // the box and ends 2 above it.
    switch (edge) {
        case StubEdge::top: x = cx - run / 2, y = box.y - d / 2 - out; break;
        case StubEdge::bottom: x = cx - run / 2, y = box.y + box.height - d / 2 + out; break;
        case StubEdge::leading: x = box.x - d / 2 - out, y = cy - run / 2; break;
        case StubEdge::trailing: x = box.x + box.width - d / 2 + out, y = cy - run / 2; break;
    }
    const GdkRGBA fill = rgba(color, alpha);
    for (int i = 0; i < count; ++i) {
        const double dx = row ? i * (d + gap) : 0, dy = row ? 0 : i * (d + gap);
        GskRoundedRect dot = rounded(x + dx, y + dy, d, d, d / 2);
        gtk_snapshot_push_rounded_clip(s, &dot);
        const graphene_rect_t r = grect(x + dx, y + dy, d, d);
        gtk_snapshot_append_color(s, &fill, &r);
        gtk_snapshot_pop(s);
    }
}

// Tile rectangles are relative to the body's corner. Each tile gets white paper, then a tint or
// its picture inside a rounded clip, and last a hairline border.
void NodePainter::drawTiles(GtkSnapshot* s, const CardFace& face, double bodyX, double bodyY) {
    const double sc = face.s;
    for (std::size_t i = 0; i < face.tiles.size(); ++i) {
        const CardTile& tile = face.tiles[i];
        // The picture list may be shorter than the tile list; a tile without an entry is treated
        // like one whose picture is null.
        const TileTexture* image = i < face.tileImages.size() ? face.tileImages[i].get() : nullptr;
        const double x = bodyX + tile.rect.x, y = bodyY + tile.rect.y;
        const double w = tile.rect.width, h = tile.rect.height;
        GskRoundedRect rr = rounded(x, y, w, h, 2 * sc);
        gtk_snapshot_push_rounded_clip(s, &rr);
        const graphene_rect_t r = grect(x, y, w, h);
        const GdkRGBA paper = grey(1, 1);
        gtk_snapshot_append_color(s, &paper, &r);
        if (!image) {
            // No picture of the page is known yet: the faint placeholder.
            const GdkRGBA tint = tile.url.isEmpty() ? grey(0.5, 0.04) : grey(0.5, 0.06);
            gtk_snapshot_append_color(s, &tint, &r);
        } else if (image->width < kSmallImage || image->height < kSmallImage) {
            // A small picture sits at its own size in the middle of the faint tile.
            const GdkRGBA tint = grey(0.5, 0.06);
            gtk_snapshot_append_color(s, &tint, &r);
            // The picture is centred without scaling: 32 × 32 in a tile of 80 × 60 starts 24 in
            // and 14 down. One larger than the tile is cut by the clip.
            const graphene_rect_t at = grect(x + (w - image->width) / 2, y + (h - image->height) / 2, image->width,
                                             image->height);
            gtk_snapshot_append_texture(s, image->texture, &at);
        } else {
            // Scaled to fill the tile, the excess cut off.
            const double f = std::max(w / image->width, h / image->height);
            const double iw = image->width * f, ih = image->height * f;
            const graphene_rect_t at = grect(x + (w - iw) / 2, y + (h - ih) / 2, iw, ih);
            gtk_snapshot_append_texture(s, image->texture, &at);
        }
        gtk_snapshot_pop(s);
        if (image)
            border(s, rr, 1, grey(0.5, 0.3));
        else
            border(s, rr, 1, tile.url.isEmpty() ? grey(0.5, 0.1) : grey(0.5, 0.12));
    }
    if (face.body == CardBodyKind::thumbstack && face.shownCount >= 2) {
        const auto count = layout(std::to_string(face.shownCount), 10 * face.zoom, 40 * sc, true, 1, false);
        int w = 0, h = 0;
        count->get_pixel_size(w, h);
        // After the loop `right` is the furthest right edge of all tiles, while `mid` is the
        // middle of the last one; the count goes beside them.
        double right = 0, mid = 0;
        for (const CardTile& t : face.tiles) {
            right = std::max(right, t.rect.x + t.rect.width);
            mid = t.rect.y + t.rect.height / 2;
        }
        appendLayout(s, count, bodyX + right + 6 * sc, bodyY + mid - h / 2.0, grey(0.35, 0.7));
    }
}

// Builds the card in stages: shadow and plate, then header and tiles in a snapshot of their own so
// that a wave can bend them alone, then border and ring. The result is swollen if the card is
// collapsed, and the stubs and the fade are added last. Returns a node the caller owns.
GskRenderNode* NodePainter::card(const CardFace& f) {
    GtkSnapshot* s = gtk_snapshot_new();
    const double sc = f.s;
    const double w = SiteNodeCard::kWidth * sc, h = SiteNodeCard::kHeight * sc;
    const double x = f.center.x - w / 2, y = f.center.y - h / 2;
    // An almost opaque card is drawn without an opacity layer.
    const bool fade = f.opacity < 0.999;

    const GskRoundedRect box = rounded(x, y, w, h, 10 * sc);
    const GdkRGBA shadow = grey(0, f.isCurrent ? 0.35 : 0.15);
    gtk_snapshot_append_outset_shadow(s, &box, &shadow, 0, static_cast<float>(2 * sc), 0,
                                      static_cast<float>((f.isCurrent ? 12 : 5) * sc));
    std::optional<CharacterShape> outline;
    if (f.character)
        outline = CharacterOutline::shape(f.character->style, {x, y, w, h}, sc, f.character->intensity);
    if (outline && !outline->fillPath.empty()) {
        // The margin keeps the outline strokes, which lie partly outside the fill, from being cut
        // off at the edge of the Cairo area.
        const CanvasRect b = boundsOf(outline->fillPath).grown(4 * sc);
        cairo_t* cr = cairoOver(s, b);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        polygon(cr, outline->fillPath, true);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        if (floodsHeaderBand(f.character->style) && f.hasHost) {
            // The clip ends at the header's lower edge and the same outline is filled again, so
            // the colour follows the character's shape. Restoring lifts the clip before the
            // strokes, which run around the whole card.
            cairo_save(cr);
            cairo_rectangle(cr, b.x, b.y, b.width, y + SiteNodeCard::kHeaderHeight * sc - b.y);
            cairo_clip(cr);
            polygon(cr, outline->fillPath, true);
            setSource(cr, f.color);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        strokeOutline(cr, *outline, strokesClosedOutline(f.character->style), f.color, 3 * sc,
                      f.character->intensity * 0.5);
        cairo_destroy(cr);
    } else {
        const graphene_rect_t r = grect(x, y, w, h);
        gtk_snapshot_push_rounded_clip(s, &box);
        const GdkRGBA white = grey(1, 1);
        gtk_snapshot_append_color(s, &white, &r);
        gtk_snapshot_pop(s);
    }

    // Content: the header band with the site's name, then the tiles.
    GtkSnapshot* base = s;
    // From here s stands for the content's snapshot; `base` keeps the card's own until the content
    // is finished.
    s = gtk_snapshot_new();
    gtk_snapshot_push_rounded_clip(s, &box);
    if (f.hasHost) {
        const double bandH = SiteNodeCard::kHeaderHeight * sc;
        // When storedCharacterFloods is set no band is laid here, and whatever was drawn beneath
        // the content shows through.
        if (!f.storedCharacterFloods) {
            GskRoundedRect band = rounded(x, y, w, bandH, 8 * sc);
            // Only the upper corners stay round, so the band meets the body along a straight line.
            band.corner[GSK_CORNER_BOTTOM_RIGHT] = {0, 0};
            band.corner[GSK_CORNER_BOTTOM_LEFT] = {0, 0};
            gtk_snapshot_push_rounded_clip(s, &band);
            const GdkRGBA bandColour = rgba(f.color);
            const graphene_rect_t r = grect(x, y, w, bandH);
            gtk_snapshot_append_color(s, &bandColour, &r);
            gtk_snapshot_pop(s);
        }
        // The site's mark: its initial on a white disc.
        const double icon = 16 * sc, ix = x + 8 * sc, iy = y + (bandH - icon) / 2;
        GskRoundedRect disc = rounded(ix, iy, icon, icon, icon / 2);
        gtk_snapshot_push_rounded_clip(s, &disc);
        const GdkRGBA white = grey(1, 0.95);
        const graphene_rect_t dr = grect(ix, iy, icon, icon);
        gtk_snapshot_append_color(s, &white, &dr);
        gtk_snapshot_pop(s);
        if (f.favicon) {
            // The site's own icon inside the disc.
            const double inset = 2 * sc;
            const graphene_rect_t ir = grect(ix + inset, iy + inset, icon - 2 * inset, icon - 2 * inset);
            gtk_snapshot_append_texture(s, f.favicon->texture, &ir);
        }
        // Text under 3 px high is left out, which drops the name and the initial at zooms below
        // about 0.21.
        if (!f.domain.empty() && f.zoom * 14 >= 3) {
            if (!f.favicon) {
            // toupper is undefined for negative values, so the byte goes through unsigned char
            // first.
            std::string initial(1, static_cast<char>(std::toupper(static_cast<unsigned char>(f.domain[0]))));
            auto mark = layout(initial, 10 * sc, icon, true, 1, true);
            int mw = 0, mh = 0;
            mark->get_pixel_size(mw, mh);
            appendLayout(s, mark, ix, iy + (icon - mh) / 2.0, rgba(f.color));
            }
            // With scale 1 the name starts 28 from the card's left edge, after 8 of margin, 16 of
            // disc and 4 of gap, and may run to 8 before the right edge.
            const double textX = ix + icon + 4 * sc;
            auto name = layout(f.domain, 14 * f.zoom, x + w - 8 * sc - textX, true, 1, false);
            int nw = 0, nh = 0;
            name->get_pixel_size(nw, nh);
            appendLayout(s, name, textX, y + (bandH - nh) / 2.0, inkOn(f.color));
        }
    }
    // The body keeps its place below the header height even when there is no host and so no
    // header.
    const double bodyY = y + SiteNodeCard::kHeaderHeight * sc;
    const bool wavy = f.character && wavesTiles(f.character->style);
    if (outline && !outline->fillPath.empty() && !wavy) {
        // Tiles follow the character's outline: drawn with Cairo under its polygon clip.
        GtkSnapshot* tiles = gtk_snapshot_new();
        // The clip pushed on the snapshot is a rounded rectangle, so the tiles are recorded apart
        // and replayed through Cairo, which can clip to any polygon. Wavy cards skip this, since
        // their tiles are bent along with the rest of the content.
        drawTiles(tiles, f, x, bodyY);
        GskRenderNode* tileNode = gtk_snapshot_free_to_node(tiles);
        // A snapshot that recorded nothing gives a null node, as on a card without tiles.
        if (tileNode) {
            cairo_t* cr = cairoOver(s, boundsOf(outline->fillPath));
            polygon(cr, outline->fillPath, true);
            cairo_clip(cr);
            gsk_render_node_draw(tileNode, cr);
            cairo_destroy(cr);
            gsk_render_node_unref(tileNode);
        }
    } else {
        drawTiles(s, f, x, bodyY);
    }
    gtk_snapshot_pop(s);
    GskRenderNode* content = gtk_snapshot_free_to_node(s);
    s = base;
    if (content && wavy) {
        // A wavy card's content waves with its outline: bent up and down by the same wave.
        const double a = sc * 6.5 * f.character->intensity;
        // A bend of less than 0.05 would hardly show, so the content is not rasterized for it.
        if (a >= 0.05) {
            // The bend moves content only up and down, so only the height gets extra room: at
            // scale and intensity 1 the amplitude is 6.5 and the area starts 7.5 above the card.
            const CanvasRect area{x, y - a - 1, w, h + 2 * a + 2};
            content = distorted(content, area, [&](Point p) {
                const Point q = NodeDistortion::flagBend({p.x - x, p.y - y}, {w, h}, a, 1.35, 0.6);
                return Point{q.x + x, q.y + y};
            });
        }
    }
    if (content) {
        gtk_snapshot_append_node(s, content);
        gsk_render_node_unref(content);
    }
    // A character with a fill path has already stroked its own outline, so the plain border is for
    // the other cards.
    if (!outline || outline->fillPath.empty()) border(s, box, 3 * sc, rgba(f.color));
    if (f.isCurrent) {
        // The ring is 2 wide and begins 3 outside the card, which leaves a gap of 1 at scale 1.
        // Its radius of 13 is the card's 10 plus that offset, so the corners stay parallel.
        const GskRoundedRect ring = rounded(x - 3 * sc, y - 3 * sc, w + 6 * sc, h + 6 * sc, 13 * sc);
        border(s, ring, 2 * sc, GdkRGBA{0.1f, 0.45f, 0.95f, 0.9f});
    }
    GskRenderNode* body = gtk_snapshot_free_to_node(s);
    const CanvasRect padded{x - 10 * sc, y - 10 * sc, w + 20 * sc, h + 20 * sc};
    // A packed-up card swells; its stubs sit on the swollen card.
    if (f.collapsedMark)
        body = swollen(body, padded, padded.grown(16 * sc), 1.0, kCardBulgeBound * f.zoom);
    // A fresh snapshot wraps the finished body, so one opacity layer covers body and stubs
    // together and the stubs are not warped.
    s = gtk_snapshot_new();
    if (fade) gtk_snapshot_push_opacity(s, f.opacity);
    if (body) {
        gtk_snapshot_append_node(s, body);
        gsk_render_node_unref(body);
    }
    if (f.collapsedMark)
        drawStubs(s, padded, sc, f.zoom, SiteNodeCard::stubCount(f.hiddenChildren, f.stubEdge), f.stubEdge, f.color,
                  0.7);
    if (fade) gtk_snapshot_pop(s);
    return gtk_snapshot_free_to_node(s);
}

// With scale 1, a name of 90 × 14 and a minimum size of 100 × 30, the plate is 110 × 30: the
// padded text decides the width and the minimum the height.
CanvasRect NodePainter::topicBoxRect(const TopicFace& f) {
    Pango::Rectangle logical;
    nameLayout(f, logical);
    // The plate fills the box the canvas laid out (and hit-tests), growing only for a
    // name that needs a second line.
    const double w = std::max(logical.get_width() + 20 * f.s, f.minSize.width);
    const double h = std::max(logical.get_height() + 12 * f.s, f.minSize.height);
    return {f.center.x - w / 2, f.center.y - h / 2, w, h};
}

// The shadow carries the face's opacity in its colour because fadedTopicBox fades only the ink
// layer.
GskRenderNode* NodePainter::topicBoxShadow(const TopicFace& f, const CanvasRect& plate) {
    const GskRoundedRect rr = rounded(plate.x, plate.y, plate.width, plate.height, 8 * f.s);
    const GdkRGBA shadow = rgba(f.color, f.opacity * 0.4);
    return gsk_outset_shadow_node_new(&rr, &shadow, 0, static_cast<float>(2 * f.s), 0, static_cast<float>(3 * f.s));
}

// Returns the opaque plate and the ink above it as two nodes, both owned by the caller. The face's
// opacity is not used here, so the same pair can be composed again at another opacity through
// fadedTopicBox.
NodePainter::TopicBoxLayers NodePainter::topicBoxLayers(const TopicFace& f) {
    const double sc = f.s;
    Pango::Rectangle logical;
    auto text = nameLayout(f, logical);
    const CanvasRect plate = topicBoxRect(f);
    const GskRoundedRect rr = rounded(plate.x, plate.y, plate.width, plate.height, 8 * sc);
    const GdkRGBA underlay = GdkRGBA{0.98f, 0.98f, 0.97f, 1.0f};
    std::optional<CharacterShape> outline;
    if (f.character)
        outline = CharacterOutline::shape(*f.character, {plate.x, plate.y, plate.width, plate.height}, sc, 1.0);
    GtkSnapshot* under = gtk_snapshot_new();
    GtkSnapshot* s = gtk_snapshot_new();
    if (outline && !outline->fillPath.empty()) {
        const CanvasRect area = boundsOf(outline->fillPath).grown(4 * sc);
        cairo_t* cr = cairoOver(under, area);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        polygon(cr, outline->fillPath, true);
        cairo_set_source_rgb(cr, underlay.red, underlay.green, underlay.blue);
        cairo_fill(cr);
        cairo_destroy(cr);
        // The plate's context is finished before the variable is reused to draw the same outline
        // into the ink snapshot.
        cr = cairoOver(s, area);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        polygon(cr, outline->fillPath, true);
        setSource(cr, f.color);
        cairo_fill(cr);
        strokeOutline(cr, *outline, strokesClosedOutline(*f.character), f.color, 1.5 * sc, 0.5);
        cairo_destroy(cr);
    } else {
        const graphene_rect_t r = grect(plate.x, plate.y, plate.width, plate.height);
        gtk_snapshot_push_rounded_clip(under, &rr);
        gtk_snapshot_append_color(under, &underlay, &r);
        gtk_snapshot_pop(under);
        gtk_snapshot_push_rounded_clip(s, &rr);
        const GdkRGBA fill = rgba(f.color);
        gtk_snapshot_append_color(s, &fill, &r);
        gtk_snapshot_pop(s);
    }
    if (11 * f.zoom >= 3)
        appendLayout(s, text, plate.x + (plate.width - logical.get_width()) / 2 - logical.get_x(),
                     plate.y + (plate.height - logical.get_height()) / 2, inkOn(f.color));
    if (f.isPinned) {
        // A red pin leaning over the top-left corner.
        const double size = 10 * f.zoom;
        const double px = plate.x - 4 * sc, py = plate.y - 4 * sc;
        // The pin's centre is also the centre of this square, so the pin fits whatever its angle.
        const graphene_rect_t area = grect(px - size, py - size, 3 * size, 3 * size);
        cairo_t* cr = gtk_snapshot_append_cairo(s, &area);
        cairo_translate(cr, px + size / 2, py + size / 2);
        // Turns the pin by 45 degrees clockwise: the head points up and right, the needle down and
        // left.
        cairo_rotate(cr, M_PI / 4);
        cairo_set_source_rgba(cr, 0.9, 0.15, 0.15, 1.0);
        cairo_arc(cr, 0, -size * 0.3, size * 0.28, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_line_width(cr, size * 0.14);
        cairo_move_to(cr, 0, -size * 0.1);
        cairo_line_to(cr, 0, size * 0.5);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }
    // The stubs belong to the ink layer, so they fade together with the name.
    if (f.isCollapsed)
        drawStubs(s, plate.grown(8 * f.zoom), sc, f.zoom, SiteNodeCard::stubCount(f.hiddenChildren, f.stubEdge),
                  f.stubEdge, f.color, 0.7);
    // An empty container stands in for a null node, so that callers can compose and release both
    // layers without checks.
    auto orNothing = [](GskRenderNode* node) { return node ? node : gsk_container_node_new(nullptr, 0); };
    return {orNothing(gtk_snapshot_free_to_node(under)), orNothing(gtk_snapshot_free_to_node(s))};
}

// Takes over the shadow's reference but only borrows the plate and the ink, which the caller still
// has to release.
GskRenderNode* NodePainter::fadedTopicBox(GskRenderNode* shadow, GskRenderNode* plate, GskRenderNode* ink,
                                          double opacity) {
    // Over the plate, which stays opaque, the colour, the name, the pin and the stubs fade
    // as one layer.
    GskRenderNode* faded = opacity < 0.999 ? gsk_opacity_node_new(ink, static_cast<float>(std::max(opacity, 0.0)))
                                           : gsk_render_node_ref(ink);
    // Painted in this order: the shadow lowest, the opaque plate over it, the ink on top.
    GskRenderNode* parts[] = {shadow, plate, faded};
    GskRenderNode* box = gsk_container_node_new(parts, 3);
    // The container holds its own references, so those on the shadow and the faded layer can go.
    gsk_render_node_unref(shadow);
    gsk_render_node_unref(faded);
    return box;
}

GskRenderNode* NodePainter::topicBox(const TopicFace& f) {
    const TopicBoxLayers layers = topicBoxLayers(f);
    GskRenderNode* box = fadedTopicBox(topicBoxShadow(f, topicBoxRect(f)), layers.plate, layers.ink, f.opacity);
    gsk_render_node_unref(layers.plate);
    gsk_render_node_unref(layers.ink);
    if (f.isCollapsed) {
        // A packed-up topic swells, stubs and pin with it.
        const CanvasRect padded = topicBoxRect(f).grown(8 * f.zoom);
        // The area is wider than the padded box by 16 times the larger of scale and zoom, which
        // gives the bulge room; swollen takes over the box node.
        return swollen(box, padded, padded.grown(16 * std::max(f.s, f.zoom)), 1.0, kPlateBulgeBound * f.zoom);
    }
    return box;
}

// Unlike a topic box this one has no opaque plate beneath, so shadow, colour, name and stubs fade
// as one layer. Its size comes from the text and padding alone.
GskRenderNode* NodePainter::subtopicBox(const SubtopicFace& f) {
    GtkSnapshot* s = gtk_snapshot_new();
    const double sc = f.s;
    Pango::Rectangle logical;
    auto text = nameLayout(f, logical);
    const double w = logical.get_width() + 20 * sc, h = logical.get_height() + 12 * sc;
    const double x = f.center.x - w / 2, y = f.center.y - h / 2;
    const bool fade = f.opacity < 0.999;
    if (fade) gtk_snapshot_push_opacity(s, f.opacity);
    const GskRoundedRect rr = rounded(x, y, w, h, 8 * sc);
    const GdkRGBA shadow = rgba(f.color, 0.4);
    gtk_snapshot_append_outset_shadow(s, &rr, &shadow, 0, static_cast<float>(2 * sc), 0, static_cast<float>(3 * sc));
    gtk_snapshot_push_rounded_clip(s, &rr);
    const GdkRGBA plate = rgba(f.color);
    const graphene_rect_t r = grect(x, y, w, h);
    gtk_snapshot_append_color(s, &plate, &r);
    gtk_snapshot_pop(s);
    if (f.isSelected) {
        const GskRoundedRect ring = rounded(x - 3 * sc, y - 3 * sc, w + 6 * sc, h + 6 * sc, 11 * sc);
        border(s, ring, 2 * sc, rgba(f.color, 0.6));
    }
    if (11 * f.zoom >= 3)
        appendLayout(s, text, x + (w - logical.get_width()) / 2 - logical.get_x(), y + 6 * sc, inkOn(f.color));
    if (f.isCollapsed)
        drawStubs(s, CanvasRect{x, y, w, h}.grown(8 * f.zoom), sc, f.zoom,
                  SiteNodeCard::stubCount(f.hiddenChildren, f.stubEdge), f.stubEdge, f.color, 0.7);
    // Closes the opacity layer opened above; pushes and pops must balance before the snapshot is
    // freed into a node.
    if (fade) gtk_snapshot_pop(s);
    if (f.isCollapsed) {
        // A packed-up subtopic swells like a packed-up topic.
        const CanvasRect padded = CanvasRect{x, y, w, h}.grown(8 * f.zoom);
        return swollen(gtk_snapshot_free_to_node(s), padded, padded.grown(16 * std::max(sc, f.zoom)), 1.0,
                       kPlateBulgeBound * f.zoom);
    }
    return gtk_snapshot_free_to_node(s);
}

// Gives the side of a ribbon square such that, magnified and on a dense screen, it stays within
// kLargestPieceSide pixels. Magnification 2 at pixel scale 2 divides that limit by 4. Factors
// below 1 count as 1, and a side never falls below 16.
double NodePainter::ribbonPieceFor(double largestMagnification, double pixelScale) {
    const double reach = std::max(largestMagnification, 1.0) * std::max(pixelScale, 1.0);
    // Whole points keep the squares' edges on whole pixels of an unmagnified frame.
    return std::max(16.0, std::floor(kLargestPieceSide / reach));
}

namespace {

/// Whether the segment a–b meets the rectangle (Liang–Barsky).
bool segmentMeetsRect(Point a, Point b, const CanvasRect& r) {
    // t0 to t1 is the stretch of the segment still inside after each edge. From (0, 5) to (10, 5)
    // against a rectangle with x from 4 to 6, the left edge raises t0 to 0.4 and the right edge
    // lowers t1 to 0.6, so they meet.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.x, r.x + r.width - a.x, a.y - r.y, r.y + r.height - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // The segment is parallel to this edge and lies beyond it. A segment of zero length
            // passes only through this test, which then asks whether the point is in the
            // rectangle.
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

/// The part of a closed outline inside a rectangle (Sutherland–Hodgman): the same
/// region there, so what fills it inside the rectangle does not change.
std::vector<Point> outlineWithin(const std::vector<Point>& pts, const CanvasRect& r) {
    // Cuts the outline by the four sides in turn, each cut working on the result of the one
    // before.
    std::vector<Point> in = pts, out;
    auto cut = [&](auto inside, auto cross) {
        out.clear();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const Point a = in[i], b = in[(i + 1) % in.size()];
            const bool ia = inside(a), ib = inside(b);
            // A point on the inner side is kept, and wherever an edge changes sides the crossing
            // point is added, so the outline stays closed.
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cross(a, b));
        }
        std::swap(in, out);
    };
    // Called only for points on different sides of the line, so the divisor is not zero. The edge
    // from (0, 0) to (10, 20) cut at x = 4 gives (4, 8).
    auto atX = [](Point a, Point b, double x) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](Point a, Point b, double y) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    const double x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y + r.height;
    cut([&](Point p) { return p.x >= x0; }, [&](Point a, Point b) { return atX(a, b, x0); });
    cut([&](Point p) { return p.x <= x1; }, [&](Point a, Point b) { return atX(a, b, x1); });
    cut([&](Point p) { return p.y >= y0; }, [&](Point a, Point b) { return atY(a, b, y0); });
    cut([&](Point p) { return p.y <= y1; }, [&](Point a, Point b) { return atY(a, b, y1); });
    // The list is empty when nothing of the outline lies within; polygon then adds no path.
    return in;
}

/// Whether a point lies inside a closed outline (non-zero winding, as Cairo fills).
bool insideOutline(const std::vector<Point>& pts, Point q) {
    int winding = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        const double side = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        // An edge includes its lower y and excludes its higher one, so a corner exactly level with
        // the point is not counted for both of its edges.
        if (a.y <= q.y) {
            if (b.y > q.y && side > 0) ++winding;
        } else if (b.y <= q.y && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

}  // namespace

// Draws a small ribbon as one Cairo node and a large one as a container of squares, leaving out
// squares the ribbon does not reach. Returns null when the shape has no outline.
GskRenderNode* NodePainter::ribbon(const RibbonSpec& ribbonShape, const RgbaColor& color, double opacity) {
    const auto outline = BranchRibbon::outline(ribbonShape);
    if (outline.empty()) return nullptr;
    const auto accents = BranchRibbon::accent(ribbonShape);
    // On whole points: the pieces' edges and the ribbon's are on the same grid.
    const CanvasRect reach = boundsOf(outline).grown(2);
    const CanvasRect b = CanvasRect::fromEdges(std::floor(reach.x), std::floor(reach.y), std::ceil(reach.x + reach.width),
                                               std::ceil(reach.y + reach.height));
    auto paint = [&](cairo_t* cr) {
        polygon(cr, outline, true);
        setSource(cr, color, opacity);
        cairo_fill(cr);
        if (ribbonShape.style && !accents.empty()) {
            setSource(cr, overlayUsesComplement(*ribbonShape.style) ? complementOf(color) : color, opacity);
            // The accents are collected into one path and filled once, so at partial opacity an
            // overlap is not painted twice.
            for (const auto& shape : accents)
                if (shape.size() > 2) polygon(cr, shape, true);
            cairo_fill(cr);
        }
    };
    const double side = ribbonPiece_;
    if (b.width <= side && b.height <= side) {
        GtkSnapshot* s = gtk_snapshot_new();
        cairo_t* cr = cairoOver(s, b);
        paint(cr);
        cairo_destroy(cr);
        return gtk_snapshot_free_to_node(s);
    }
    // The squares of the grid the ribbon's edge or an accent touches (antialiasing
    // reaches a little past the edge), then those wholly inside it.
    const long c0 = static_cast<long>(std::floor(b.x / side)), c1 = static_cast<long>(std::floor((b.x + b.width) / side));
    const long r0 = static_cast<long>(std::floor(b.y / side)), r1 = static_cast<long>(std::floor((b.y + b.height) / side));
    const long columns = c1 - c0 + 1, rows = r1 - r0 + 1;
    std::vector<char> touched(static_cast<std::size_t>(columns * rows), 0);
    // A cell holds 0 for a square left out, 1 for one touched by an edge or accent, and 2 for one
    // wholly inside.
    auto cell = [&](long c, long r) -> char& { return touched[static_cast<std::size_t>((r - r0) * columns + (c - c0))]; };
    auto square = [&](long c, long r) { return CanvasRect{c * side, r * side, side, side}; };
    auto markSpan = [&](const CanvasRect& span, const std::function<bool(const CanvasRect&)>& meets) {
        // The span is limited to the grid because its margin can reach past the ribbon's bounds,
        // and `cell` does no range check.
        const long x0 = std::max(c0, static_cast<long>(std::floor(span.x / side)));
        const long x1 = std::min(c1, static_cast<long>(std::floor((span.x + span.width) / side)));
        const long y0 = std::max(r0, static_cast<long>(std::floor(span.y / side)));
        const long y1 = std::min(r1, static_cast<long>(std::floor((span.y + span.height) / side)));
        for (long r = y0; r <= y1; ++r)
            for (long c = x0; c <= x1; ++c)
                if (!cell(c, r) && meets(square(c, r))) cell(c, r) = 1;
    };
    constexpr double kReach = 2;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point a = outline[i], z = outline[(i + 1) % outline.size()];
        const CanvasRect span = CanvasRect::fromEdges(std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x),
                                                      std::max(a.y, z.y))
                                    .grown(kReach);
        markSpan(span, [&](const CanvasRect& sq) { return segmentMeetsRect(a, z, sq.grown(kReach)); });
    }
    // Accents mark every square their bounding box touches; this is coarser than the edge test but
    // cannot miss one.
    if (ribbonShape.style)
        for (const auto& shape : accents)
            if (!shape.empty()) markSpan(boundsOf(shape).grown(kReach), [](const CanvasRect&) { return true; });
    for (long r = r0; r <= r1; ++r) {
        // A row without marked squares keeps first beyond last, so the loop below does not run.
        long first = c1 + 1, last = c0 - 1;
        for (long c = c0; c <= c1; ++c)
            if (cell(c, r) == 1) first = std::min(first, c), last = std::max(last, c);
        for (long c = first + 1; c < last; ++c)
            if (!cell(c, r)) {
                // No edge passes through an unmarked square, so it is wholly inside or wholly
                // outside and its centre decides for all of it. Gaps where the ribbon curves away
                // stay empty.
                const CanvasRect sq = square(c, r);
                if (insideOutline(outline, {sq.x + side / 2, sq.y + side / 2})) cell(c, r) = 2;
            }
    }
    // Each piece fills the part of the outline around its square (the cut falls outside
    // the square, so what shows in it is the same) and the accents that reach it.
    std::vector<GskRenderNode*> pieces;
    for (long r = r0; r <= r1; ++r)
        for (long c = c0; c <= c1; ++c) {
            if (!cell(c, r)) continue;
            const CanvasRect sq = square(c, r);
            // Squares are trimmed to the ribbon's bounds, and those left without area are skipped.
            // Pieces do not overlap, so a translucent ribbon has no darker seams.
            const double x0 = std::max(sq.x, b.x), y0 = std::max(sq.y, b.y);
            const double x1 = std::min(sq.x + side, b.x + b.width), y1 = std::min(sq.y + side, b.y + b.height);
            if (x1 <= x0 || y1 <= y0) continue;
            const CanvasRect area{x0, y0, x1 - x0, y1 - y0};
            const graphene_rect_t bounds = grect(area.x, area.y, area.width, area.height);
            GskRenderNode* piece = gsk_cairo_node_new(&bounds);
            cairo_t* cr = gsk_cairo_node_get_draw_context(piece);
            // The outline is cut 4 beyond the piece, so the straight edges made by the cut, with
            // their antialiasing, fall outside what the piece shows.
            const CanvasRect around = area.grown(4);
            auto meets = [](const CanvasRect& p, const CanvasRect& q) {
                return p.x <= q.x + q.width && q.x <= p.x + p.width && p.y <= q.y + q.height && q.y <= p.y + p.height;
            };
            polygon(cr, outlineWithin(outline, around), true);
            setSource(cr, color, opacity);
            cairo_fill(cr);
            if (ribbonShape.style && !accents.empty()) {
                setSource(cr, overlayUsesComplement(*ribbonShape.style) ? complementOf(color) : color, opacity);
                for (const auto& shape : accents)
                    if (shape.size() > 2 && meets(boundsOf(shape), around)) polygon(cr, shape, true);
                cairo_fill(cr);
            }
            // The context must be finished before the piece is used as a node.
            cairo_destroy(cr);
            pieces.push_back(piece);
        }
    GskRenderNode* all = gsk_container_node_new(pieces.data(), static_cast<guint>(pieces.size()));
    // The container has taken its own references, so the pieces' first ones are released here.
    for (GskRenderNode* piece : pieces) gsk_render_node_unref(piece);
    return all;
}

}  // namespace ombrel::views
