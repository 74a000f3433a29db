/*
 * Draws a render node once into a cairo image and gives back a node that paints what was kept of
 * it. `Picture::of` makes the image, `inkedParts` finds the rectangles of it that hold ink, and
 * each becomes a surface the picture owns. `nodeOf` wraps those surfaces in cairo nodes; it needs
 * the scale the picture was made at, since parts are stored in device pixels. The last two
 * functions stand apart: one rounds points to the pixel grid, the other asks which renderer a
 * window uses.
 */
#include "Views/Nodes/NodeRaster.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <utility>

namespace ombrel::views::node_raster {

namespace {
// Raised before use, so the first id given is 1 and 0 stays with pictures that `of` left empty.
std::atomic<std::uint64_t> lastPictureId{0};
}  // namespace

Picture::~Picture() { release(); }

// Clearing the list makes a second call harmless: no surface is destroyed twice.
void Picture::release() {
    for (Part& part : parts_)
        if (part.surface) cairo_surface_destroy(part.surface);
    parts_.clear();
}

// The source keeps its id, place and size but loses its parts, so it reads as empty afterwards.
Picture::Picture(Picture&& other) noexcept
    : parts_(std::move(other.parts_)),
      x_(other.x_),
      y_(other.y_),
      width_(other.width_),
      height_(other.height_),
      id_(other.id_),
      drawsNothing_(other.drawsNothing_) {
    other.parts_.clear();
}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this == &other) return *this;
    // The vector's own assignment would drop the old surface pointers without destroying them.
    release();
    parts_ = std::move(other.parts_);
    other.parts_.clear();
    x_ = other.x_;
    y_ = other.y_;
    width_ = other.width_;
    height_ = other.height_;
    id_ = other.id_;
    drawsNothing_ = other.drawsNothing_;
    return *this;
}

Picture Picture::of(GskRenderNode* node, double scale, int longestSide) {
    Picture picture;
    // Written as a negation so that a NaN scale is turned away too. `drawsNothing_` stays false
    // here.
    if (!node || !(scale > 0)) return picture;
    graphene_rect_t bounds;
    gsk_render_node_get_bounds(node, &bounds);
    // Edges round outward to whole device pixels: an x of 10.25 and a width of 20 at scale 2 span
    // 20.5 to 60.5, so the image runs from 20 to 61, 41 pixels wide.
    const double x0 = std::floor(bounds.origin.x * scale), y0 = std::floor(bounds.origin.y * scale);
    const double x1 = std::ceil((bounds.origin.x + bounds.size.width) * scale);
    const double y1 = std::ceil((bounds.origin.y + bounds.size.height) * scale);
    const double width = x1 - x0, height = y1 - y0;
    if (!(width >= 1) || !(height >= 1) || !std::isfinite(width * height)) {
        picture.drawsNothing_ = true;
        return picture;
    }
    // Compared as doubles, before the casts to int below, so a huge node cannot overflow them.
    if (width * height > static_cast<double>(kMostPixels)) return picture;
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    // The area test lets a long thin node through, such as 40000 by 10 pixels, which is wider than
    // cairo allows an image to be.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return picture;
    }
    cairo_t* cr = cairo_create(image);
    // Cairo applies the later call first: a point is scaled to device pixels, then shifted so that
    // (x0, y0) lands on the image's first pixel.
    cairo_translate(cr, -x0, -y0);
    cairo_scale(cr, scale, scale);
    gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    // `inkedParts` reads the pixel memory directly, so pending drawing has to reach it first.
    cairo_surface_flush(image);
    picture.x_ = static_cast<int>(x0);
    picture.y_ = static_cast<int>(y0);
    picture.width_ = static_cast<int>(width);
    picture.height_ = static_cast<int>(height);
    const std::vector<cairo_rectangle_int_t> inked = inkedParts(image, kCellSide, longestSide);
    if (inked.empty()) picture.drawsNothing_ = true;
    // One rectangle as large as the image shares the image by reference instead of copying it.
    const bool whole = inked.size() == 1 && inked[0].width == picture.width_ && inked[0].height == picture.height_;
    for (const cairo_rectangle_int_t& r : inked) {
        cairo_surface_t* part = whole ? cairo_surface_reference(image)
                                      : cairo_surface_create_for_rectangle(image, r.x, r.y, r.width, r.height);
        if (!whole) {
            // A part of its own, not a view into the whole image.
            cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.width, r.height);
            cairo_t* copy = cairo_create(own);
            cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(copy, part, 0, 0);
            cairo_paint(copy);
            cairo_destroy(copy);
            // The view holds a reference to the whole image; dropping it lets the image go once
            // the loop is done.
            cairo_surface_destroy(part);
            part = own;
        }
        picture.parts_.push_back({part, picture.x_ + r.x, picture.y_ + r.y, r.width, r.height});
    }
    cairo_surface_destroy(image);
    if (!picture.parts_.empty()) picture.id_ = ++lastPictureId;
    return picture;
}

// Scans bands of `cellSide` rows, joins neighbouring inked cells of a band into runs, then stacks
// equal runs. `cellSide` must be positive, and the image must be flushed with four bytes a pixel.
std::vector<cairo_rectangle_int_t> inkedParts(cairo_surface_t* image, int cellSide, int longestSide) {
    // Rounded down to whole cells, but never below one: with cells of 32, a limit of 100 gives 96
    // and a limit of 20 gives 32.
    const int longest = std::max(cellSide, longestSide / cellSide * cellSide);
    std::vector<cairo_rectangle_int_t> rows;
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int top = 0; top < height; top += cellSide) {
        const int bottom = std::min(height, top + cellSide);
        int runStart = -1;
        // One step past the last cell closes a run that reaches the right edge.
        for (int left = 0; left < width + cellSide; left += cellSide) {
            bool inked = false;
            if (left < width) {
                const int right = std::min(width, left + cellSide);
                for (int y = top; y < bottom && !inked; ++y) {
                    const auto* row =
                        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                    for (int x = left; x < right; ++x)
                        if (row[x] != 0) {  // premultiplied: a transparent pixel is all zero
                            inked = true;
                            break;
                        }
                }
            }
            // A run at full length closes before this cell, and the next test starts a new run at
            // the same cell.
            if (inked && runStart >= 0 && left - runStart >= longest) {
                rows.push_back({runStart, top, left - runStart, bottom - top});
                runStart = -1;
            }
            if (inked && runStart < 0) runStart = left;
            if (!inked && runStart >= 0) {
                // The last cell may be cut short: at width 70 the closing step has `left` at 96,
                // and the run ends at 70.
                rows.push_back({runStart, top, std::min(width, left) - runStart, bottom - top});
                runStart = -1;
            }
        }
    }
    // Runs of the same columns in rows one under the other make one rectangle.
    std::vector<cairo_rectangle_int_t> joined;
    // Bands come from top to bottom, so a rectangle only has to grow downwards.
    for (const cairo_rectangle_int_t& r : rows) {
        bool merged = false;
        for (cairo_rectangle_int_t& j : joined)
            if (j.x == r.x && j.width == r.width && j.y + j.height == r.y && j.height + r.height <= longest) {
                j.height += r.height;
                merged = true;
                break;
            }
        if (!merged) joined.push_back(r);
    }
    return joined;
}

// The caller owns the returned reference, also for the empty container.
GskRenderNode* nodeOf(const Picture& picture, double scale) {
    if (picture.isEmpty() || !(scale > 0)) return gsk_container_node_new(nullptr, 0);
    // A node a part: a renderer copies each part alone, not the picture's empty rest.
    std::vector<GskRenderNode*> nodes;
    for (const Picture::Part& part : picture.parts()) {
        graphene_rect_t area;
        graphene_rect_init(&area, static_cast<float>(part.x / scale), static_cast<float>(part.y / scale),
                           static_cast<float>(part.width / scale), static_cast<float>(part.height / scale));
        GskRenderNode* node = gsk_cairo_node_new(&area);
        cairo_t* cr = gsk_cairo_node_get_draw_context(node);
        // One unit becomes one device pixel, so the surface goes at its stored place: at scale 2,
        // a part at x 64 starts at 32 in node space.
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, part.surface, part.x, part.y);
        // Magnified or shrunk while a gesture holds the render: the cheapest filter that
        // does not show its pixels.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        nodes.push_back(node);
    }
    if (nodes.size() == 1) return nodes.front();
    GskRenderNode* all = gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
    // The container holds its own references, so the ones from creation are given up.
    for (GskRenderNode* node : nodes) gsk_render_node_unref(node);
    return all;
}

Point onPixelGrid(Point p, double scale) {
    if (!(scale > 0)) return p;
    // At scale 2, 10.3 becomes 20.6, rounds to 21 and comes back as 10.5.
    return {std::round(p.x * scale) / scale, std::round(p.y * scale) / scale};
}

bool drawnByCairo(GtkWidget* widget) {
    GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

}  // namespace ombrel::views::node_raster
