#pragma once

#include <vector>

#include "Models/Layouts/WedgeLayout.h"

namespace ombrel {

/// One topic laid out as a constellation: its root subtrees spread over the full
/// circle around its topic box, sectors beginning straight up.
namespace ConstellationSystem {

struct SystemLayout {
    /// Centres relative to the topic box centre, times the scale.
    LayoutPositionMap positions;
    Point boundingCenter;
    double boundingRadius = 0.0;
};

SystemLayout layout(const std::vector<WedgeLayout::Node>& roots, double scale);

/// A root range and its angular width (exposed for tests).
struct Sector {
    std::size_t begin = 0;
    std::size_t end = 0;
    double width = 0.0;
};
std::vector<Sector> allocate(const std::vector<double>& demands);

}  // namespace ConstellationSystem

/// Discs packed outward from a common centre along their own rays.
namespace GalaxyPacking {

struct SystemSpec {
    Uuid id;
    double angle = 0.0;
    double radius = 0.0;
};

std::unordered_map<Uuid, Point> place(const std::vector<SystemSpec>& systems, double innerClearance);

}  // namespace GalaxyPacking

}  // namespace ombrel
