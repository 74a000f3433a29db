#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "Platform/Point.h"

namespace ombrel::views::node_raster {

/// The most device pixels one picture holds (a ribbon's piece at the largest
/// magnification): a larger node stays a vector.
inline constexpr std::int64_t kMostPixels = 2048 * 2048;

/// A node drawn once into an image, at a scale of device pixels a point, and kept as the
/// parts of it that hold anything (a ribbon's piece is a square it crosses, mostly empty:
/// its parts are the cells of `kCellSide` pixels it inks, joined along rows and down
/// columns; a card is one part). Each part's pixels lie on the device pixel grid of the
/// node's own space: its pixel (0, 0) is device pixel (`x`, `y`) of that space. `id`
/// tells pictures apart for as long as the program runs (an address may be used again).
/// Owns its surfaces; moves only.
class Picture {
public:
    static constexpr int kCellSide = 32;
    struct Part {
        cairo_surface_t* surface = nullptr;  // an image of the part alone
        int x = 0, y = 0, width = 0, height = 0;
    };

    Picture() = default;
    ~Picture();
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    /// `node` drawn at `scale`, in parts no side of which is longer than `longestSide`
    /// pixels (a renderer that takes a node whole, magnified while a gesture holds the
    /// render, takes at most so much); an empty picture when it draws nothing, is larger
    /// than `kMostPixels` or `scale` is not positive.
    static Picture of(GskRenderNode* node, double scale, int longestSide = 2048);

    bool isEmpty() const { return parts_.empty(); }
    const std::vector<Part>& parts() const { return parts_; }
    /// The whole image's place and size (device pixels of node space).
    int x() const { return x_; }
    int y() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t id() const { return id_; }
    /// Whether `of` left it empty because the node drew nothing (not because it was too large).
    bool drawsNothing() const { return drawsNothing_; }

private:
    void release();

    std::vector<Part> parts_;
    int x_ = 0, y_ = 0;
    int width_ = 0, height_ = 0;
    std::uint64_t id_ = 0;
    bool drawsNothing_ = false;
};

/// The parts of an image that hold anything (`Picture`'s cells), as rectangles of its
/// pixels, none with a side longer than `longestSide` (at least a cell).
std::vector<cairo_rectangle_int_t> inkedParts(cairo_surface_t* image, int cellSide, int longestSide = 1 << 30);

/// A node that paints `picture`, in the node space the picture was drawn in: a node a
/// part, each of the part's size (the node's recording holds the part's image).
GskRenderNode* nodeOf(const Picture& picture, double scale);

/// The nearest point of the device pixel grid of `scale` (device pixels a point).
Point onPixelGrid(Point p, double scale);

/// Whether the toolkit draws `widget`'s window with its Cairo renderer, which
/// rasterises every node of every frame again; false before it is realised.
bool drawnByCairo(GtkWidget* widget);

}  // namespace ombrel::views::node_raster
