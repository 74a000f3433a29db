#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Point.h"
#include "Platform/Size.h"

namespace ombrel {

/// The two distortions boxes and cards are drawn through, as pixel remaps: each
/// answers, for a point of the drawn box (in points, origin at the box's top left),
/// the point of the undistorted drawing it shows. Both leave every point where it is
/// at strength (or amplitude) 0, and neither ever reaches further than its bound.
namespace NodeDistortion {

/// The swelling of a packed-up box: the middle grows towards the edges inside the
/// ellipse that fills `size`; outside it nothing moves. `centre` is in unit
/// coordinates of `size` ((0.5, 0.5) for the middle); `strength` is 0 (none) to 1.
/// No point reaches further than `maxOffset` points along either axis.
Point bulge(Point p, Size size, Point centre, double strength, double maxOffset);

/// How far the swelling reaches at most (points, either axis) for a strength, before
/// the bound clips it.
double bulgeReach(Size size, double strength);

/// The flag bend of a wavy card: the content is moved up and down by a sine wave
/// across its width, `amplitude` points high with `cycles` waves over the width,
/// starting at `phase` radians: the same wave that bends a wavy outline. Only the
/// vertical position changes, by at most `amplitude`.
Point flagBend(Point p, Size size, double amplitude, double cycles, double phase);

/// A remap of one point to the point it samples.
using SourceOf = std::function<Point(Point)>;

/// Remaps a premultiplied 32-bit image (4 bytes a pixel, `stride` bytes a row) of
/// `width` × `height` pixels covering the box at `pixelScale` pixels a point: every
/// pixel of `out` takes the bilinear sample of `in` at the point its centre maps to
/// (clear outside the image). `in` and `out` must not overlap.
void remap(const std::uint8_t* in, std::uint8_t* out, int width, int height, int stride, double pixelScale,
           const SourceOf& sourceOf);

}  // namespace NodeDistortion

}  // namespace ombrel
