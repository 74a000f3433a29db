#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Point.h"
#include "Platform/Uuid.h"

namespace ombrel {

enum class BranchStyle : int;

/// The side of a packed-up box on which the dots of its hidden children sit.
enum class StubEdge { top, bottom, leading, trailing };

/// The side facing away from the parent, for the angle atan2(box − parent) (screen
/// coordinates, y downwards).
StubEdge stubEdgeFromAngle(double radians);

/// Stripes and dots are drawn in the complementary colour, fur in the ribbon's own.
bool overlayUsesComplement(BranchStyle style);

/// The seed of the bend and texture of the edge that leads to the node `id` (and of a
/// topic's trunk, by the topic's id): the same for the node whatever map it is drawn in.
std::uint64_t ribbonSeed(const Uuid& id);

/// One edge of the map (a trunk or a connector) as a tapering, gently bent ribbon with
/// an optional texture. Pure geometry; the seed fixes the bend and the texture.
struct RibbonSpec {
    Point from;
    Point to;
    double startWidth = 1;
    double endWidth = 1;
    std::uint64_t seed = 0;
    bool isTrunk = false;
    double widthScale = 1;
    std::optional<BranchStyle> style;
};

namespace BranchRibbon {

/// Intervals of the ribbon outline: 96 for crinkle, else length / 12 clamped to 8…48.
int adaptiveSamples(Point from, Point to, std::optional<BranchStyle> style);

/// The filled ribbon as one closed polygon (empty for an edge of 0.5 or shorter, or
/// points that are not finite).
std::vector<Point> outline(const RibbonSpec& ribbonShape);

/// The point of the ribbon's centre line at parameter t (0 at the root, 1 at the tip).
Point centreLine(const RibbonSpec& ribbonShape, double t);

/// The texture polygons drawn over the ribbon (none for crinkle, no style, or an empty
/// ribbon).
std::vector<std::vector<Point>> accent(const RibbonSpec& ribbonShape);

/// The lower-level overlay, widths already scaled.
std::vector<std::vector<Point>> accentOverlay(BranchStyle style, Point from, Point to, double startWidth,
                                             double endWidth, double sway, double flare, std::uint64_t seed);

}  // namespace BranchRibbon

}  // namespace ombrel
