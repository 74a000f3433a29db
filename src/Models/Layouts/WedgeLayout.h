#pragma once

#include <vector>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel::WedgeLayout {

/// One box of a tree placed ring by ring inside a wedge around an apex. A node is a
/// container when it has children or `isContainer` is set; otherwise a leaf.
struct Node {
    Uuid id;
    double width = 0.0;
    double height = 0.0;
    std::vector<Node> children;
    bool isContainer = false;

    bool actsAsContainer() const { return !children.empty() || isContainer; }
};

struct LeafBlockMeasure {
    std::vector<double> slots;
    double total = 0.0;
    double widest = 0.0;
    double packed = 0.0;
};

inline constexpr double kGap = 12.0;
inline constexpr double kRingGap = 22.0;
inline constexpr double kRowGap = 10.0;
inline constexpr double kContainerCap = 1.35;

/// Half the box's extent along the ray θ: (w/2)|cos θ| + (h/2)|sin θ|.
double radialExtent(double width, double height, double angle);
/// Half the box's extent across the ray θ: (w/2)|sin θ| + (h/2)|cos θ|.
double tangentialExtent(double width, double height, double angle);

/// Largest radial half-extent of the node's box over [center − halfSpan, center + halfSpan].
double maxRadialSupport(const Node& node, double center, double halfSpan);
/// Largest tangential half-extent over the same interval.
double maxTangentialSupport(const Node& node, double center, double halfSpan);

/// The angular slot of each node standing side by side in one row on the ring of
/// `radius`, the row centred on `center` (at most eight refinement passes).
std::vector<double> rowSlots(const std::vector<const Node*>& nodes, double center, double radius);
std::vector<double> rowSlots(const std::vector<Node>& nodes, double center, double radius);

LeafBlockMeasure measureLeafBlock(const std::vector<const Node*>& nodes, double center, double radius);
LeafBlockMeasure measureLeafBlock(const std::vector<Node>& nodes, double center, double radius);

/// The angle the node and its subtree need with the node centred `distance` from the
/// apex on the ray `rayAngle`; never less than the node's own slot.
double composedDemand(const Node& node, double distance, double rayAngle);

/// A number never above `composedDemand(node, distance, rayAngle)`, worked out from the
/// node's own extent on the ray alone, without the refinement passes: a sum of floors
/// already over a width tells that the demands are over it too. Minus infinity (a floor
/// of nothing) where a size is negative, a size, the ray or the distance is not finite,
/// or a size or the ray lies beyond a million.
double demandFloor(const Node& node, double distance, double rayAngle);

/// `composedDemand` of nodes at one distance on one ray, each shape of childless node
/// measured once: a node without children needs what any other of its size needs.
class LeafDemands {
public:
    double demand(const Node& node, double distance, double rayAngle);

private:
    struct Known {
        double width;
        double height;
        double demand;
    };
    static constexpr int kShapes = 4;
    Known known_[kShapes]{};
    int count_ = 0;
};

/// Places `children` (and recursively their descendants) inside the wedge around
/// `apex` and writes each placed centre into `positions`. Nothing is written for
/// the parent.
void place(const std::vector<Node>& children, const Node& parent, double parentCenterRadius, double wedgeCenter,
           double wedgeWidth, Point apex, LayoutPositionMap& positions);

}  // namespace ombrel::WedgeLayout
