/*
 * Measures and lays out the fan of node trees around one topic, and tests whether two such fans
 * would clash. `topicReservationSide` sizes a square to keep free for the topic,
 * `naturalFanRadius` searches for a radius at which the roots fit the given angle beyond that
 * square, and `localFan` places the trees with the topic at the origin and derives boxes, link
 * segments and a bounding region. The overloads taking `side` let a caller reuse a square already
 * worked out. `collide` compares boxes and segments, which must be in one shared coordinate frame.
 */
#include "Models/Layouts/RegionPacking.h"

#include <algorithm>
#include <cmath>

namespace ombrel::RegionPacking {

namespace {

constexpr double kMinFanRadius = 250.0;
constexpr double kMaxFanRadius = 500.0;
constexpr int kBisectionRounds = 10;
const CanvasRect kTopicBox{-70.0, -19.0, 140.0, 38.0};

double cross(Point u, Point v) { return u.x * v.y - u.y * v.x; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

/// Every node of the trees, depth first; a later node of the same id wins, as in a map.
void collectNodes(const WedgeLayout::Node& node, std::vector<const WedgeLayout::Node*>& nodes) {
    nodes.push_back(&node);
    for (const auto& c : node.children) collectNodes(c, nodes);
}

void walkSegments(const WedgeLayout::Node& node, Point from, const LayoutPositionMap& positions,
                  std::vector<Segment>& segments) {
    auto found = positions.find(node.id);
    // A node without a position ends the walk for its whole subtree, since its children would have
    // no point to start from.
    if (found == positions.end()) return;
    segments.push_back({from, found->second});
    for (const auto& c : node.children) walkSegments(c, found->second, positions, segments);
}

}  // namespace

double topicReservationSide(const std::vector<WedgeLayout::Node>& roots, double ray, double fanWidth) {
    // Stand-ins that only measure take no id of their own: nothing is written under them.
    WedgeLayout::Node topic{Uuid{}, 140.0, 38.0, {}, false};
    const double base = WedgeLayout::maxRadialSupport(topic, ray, fanWidth / 2.0);
    double extra = 0.0;
    for (const auto& root : roots) {
        const double need = WedgeLayout::maxRadialSupport(root, ray, fanWidth / 2.0) -
                            WedgeLayout::radialExtent(root.width, root.height, ray);
        // Only the part of a root's support beyond its own radial extent counts, and the largest
        // wins. Starting from 0 means that roots can enlarge the square but never shrink it.
        extra = std::max(extra, need);
    }
    // Chosen so that half the square's extent along the ray is base + extra, the value
    // `naturalFanRadius` gets back as `rsq`. If that sum is 100, the side is 200 at ray 0 and
    // about 141 at 45 degrees.
    return 2.0 * (base + extra) / std::max(1.0, std::abs(std::cos(ray)) + std::abs(std::sin(ray)));
}

double naturalFanRadius(const std::vector<WedgeLayout::Node>& weightRoots, double ray, double fanWidth) {
    if (weightRoots.empty()) return kMinFanRadius;
    return naturalFanRadius(weightRoots, ray, fanWidth, topicReservationSide(weightRoots, ray, fanWidth));
}

double naturalFanRadius(const std::vector<WedgeLayout::Node>& weightRoots, double ray, double fanWidth,
                        double side) {
    if (weightRoots.empty()) return kMinFanRadius;
    const double rsq = (side / 2.0) * std::abs(std::cos(ray)) + (side / 2.0) * std::abs(std::sin(ray));
    double maxR = 0.0;
    for (const auto& r : weightRoots) maxR = std::max(maxR, WedgeLayout::radialExtent(r.width, r.height, ray));
    auto fits = [&](double radius) {
        // The radius is counted from the edge of the reserved square, so half the square, the
        // deepest root's extent and the ring gap are added to get the distance for the demands.
        const double distance = radius + rsq + maxR + WedgeLayout::kRingGap;
        // Every demand is at least its floor and the sums round alike, so when the floors
        // alone are over the width the probe fails, and its refinement passes are spared.
        double floors = 0.0;
        for (const auto& root : weightRoots) {
            floors += std::min(WedgeLayout::demandFloor(root, distance, ray), WedgeLayout::kContainerCap);
            if (floors > fanWidth) return false;
        }
        double total = 0.0;
        WedgeLayout::LeafDemands leaves;
        for (const auto& root : weightRoots) {
            total += std::min(leaves.demand(root, distance, ray), WedgeLayout::kContainerCap);
            // No demand is negative: a sum already too wide stays too wide.
            if (total > fanWidth) return false;
        }
        return total <= fanWidth;
    };
    if (fits(kMinFanRadius)) return kMinFanRadius;
    // Even the largest radius may be too narrow for the roots; it is returned all the same, so the
    // result is not proof of a fit.
    if (!fits(kMaxFanRadius)) return kMaxFanRadius;
    // From here `lo` has failed and `hi` has fitted, and each round keeps it so. Ten halvings of
    // the 250 range leave a gap of about 0.24, and returning `hi` gives a radius that passed the
    // probe. The search relies on a fit at one radius holding at larger ones.
    double lo = kMinFanRadius, hi = kMaxFanRadius;
    for (int i = 0; i < kBisectionRounds; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (fits(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

LocalFan localFan(const std::vector<WedgeLayout::Node>& roots, double ray, double refRadius, double fanWidth) {
    return localFan(roots, ray, refRadius, fanWidth, topicReservationSide(roots, ray, fanWidth));
}

LocalFan localFan(const std::vector<WedgeLayout::Node>& roots, double ray, double refRadius, double fanWidth,
                  double side) {
    LocalFan fan;
    if (!roots.empty()) {
        WedgeLayout::Node parent{Uuid{}, side, side, {}, false};
        const double cx = refRadius * std::cos(ray), cy = refRadius * std::sin(ray);
        // The offset moves the point at `refRadius` along the ray onto the origin: with ray 0 and
        // refRadius 300 it is (-300, 0). The topic box and the first segments assume the topic is
        // there. The angle is capped at a full turn.
        WedgeLayout::place(roots, parent, std::sqrt(cx * cx + cy * cy), ray, std::min(fanWidth, kLayoutTwoPi),
                           Point{-cx, -cy}, fan.positions);
    }
    std::vector<const WedgeLayout::Node*> nodes;
    for (const auto& r : roots) collectNodes(r, nodes);
    fan.boxes.reserve(fan.positions.size() + 1);
    // The topic's box is always the first entry; the others follow the iteration order of the
    // position map. Without roots it is the only box, and the region equals it.
    fan.boxes.push_back(kTopicBox);
    fan.region = kTopicBox;
    // The last node of each id; a fan of a handful of nodes is scanned, a big one indexed.
    constexpr std::size_t kScanLimit = 32;
    std::unordered_map<Uuid, const WedgeLayout::Node*> byId;
    if (nodes.size() > kScanLimit)
        for (const WedgeLayout::Node* n : nodes) byId[n->id] = n;
    auto nodeOf = [&](const Uuid& id) -> const WedgeLayout::Node* {
        if (nodes.size() > kScanLimit) {
            const auto found = byId.find(id);
            return found == byId.end() ? nullptr : found->second;
        }
        // Searching from the back finds the last node of the id, matching the index above, where
        // later entries overwrite earlier ones. The two must agree, or the result would change
        // with the size of the fan.
        const auto found = std::find_if(nodes.rbegin(), nodes.rend(), [&](const WedgeLayout::Node* n) { return n->id == id; });
        return found == nodes.rend() ? nullptr : *found;
    };
    for (const auto& [id, p] : fan.positions) {
        const WedgeLayout::Node* node = nodeOf(id);
        if (!node) continue;
        const double w = node->width, h = node->height;
        const CanvasRect box{p.x - w / 2.0, p.y - h / 2.0, w, h};
        fan.region = fan.region.united(box);
        fan.boxes.push_back(box);
    }
    for (const auto& root : roots) walkSegments(root, Point{0, 0}, fan.positions, fan.segments);
    return fan;
}

// True only for a proper crossing, so links that share an end do not count. For (0, 0)-(10, 0) and
// (5, -5)-(5, 5) the products are 50, -50, -50 and 50, a crossing; if the second stops at (5, 0),
// the last product is 0 and the answer is false.
bool segmentsCross(const Segment& p, const Segment& q) {
    // Disjoint bounding ranges rule out most pairs before any product is computed.
    if (!(std::min(q.a.x, q.b.x) <= std::max(p.a.x, p.b.x) && std::min(p.a.x, p.b.x) <= std::max(q.a.x, q.b.x) &&
          std::min(q.a.y, q.b.y) <= std::max(p.a.y, p.b.y) && std::min(p.a.y, p.b.y) <= std::max(q.a.y, q.b.y)))
        return false;
    const Point qd = minus(q.b, q.a);
    const double d1 = cross(qd, minus(p.a, q.a));
    const double d2 = cross(qd, minus(p.b, q.a));
    if (!((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0))) return false;
    const Point pd = minus(p.b, p.a);
    const double d3 = cross(pd, minus(q.a, p.a));
    const double d4 = cross(pd, minus(q.b, p.a));
    return (d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0);
}

bool segmentHitsBox(const Segment& s, const CanvasRect& box) {
    const CanvasRect r = box.grown(kSegmentClearance);
    if (!(r.minX() <= std::max(s.a.x, s.b.x) && std::min(s.a.x, s.b.x) <= r.maxX() &&
          r.minY() <= std::max(s.a.y, s.b.y) && std::min(s.a.y, s.b.y) <= r.maxY()))
        return false;
    // An end inside must be tested on its own: a segment wholly within the box crosses none of its
    // edges.
    if (r.contains(s.a) || r.contains(s.b)) return true;
    // The corners go round the perimeter, so each neighbouring pair, and p3 with p0, forms an
    // edge.
    const Point p0{r.minX(), r.minY()}, p1{r.maxX(), r.minY()}, p2{r.maxX(), r.maxY()}, p3{r.minX(), r.maxY()};
    // An edge is crossed only when its ends lie strictly on either side of the segment's
    // line: the last condition of `segmentsCross`, worked out here once per corner (the
    // very same products), so that most edges are ruled out without the whole test.
    const Point sd = minus(s.b, s.a);
    const double side0 = cross(sd, minus(p0, s.a)), side1 = cross(sd, minus(p1, s.a));
    const double side2 = cross(sd, minus(p2, s.a)), side3 = cross(sd, minus(p3, s.a));
    auto apart = [](double u, double v) { return (u > 0 && v < 0) || (u < 0 && v > 0); };
    return (apart(side0, side1) && segmentsCross(s, {p0, p1})) || (apart(side1, side2) && segmentsCross(s, {p1, p2})) ||
           (apart(side2, side3) && segmentsCross(s, {p2, p3})) || (apart(side3, side0) && segmentsCross(s, {p3, p0}));
}

// Stops at the first clash found. Neither fan is tested against itself, and empty lists give
// false.
bool collide(const std::vector<CanvasRect>& boxes, const std::vector<Segment>& segments,
             const std::vector<CanvasRect>& otherBoxes, const std::vector<Segment>& otherSegments) {
    for (const auto& box : boxes) {
        // Only one box of each pair is grown, so the kStep margin is not applied twice.
        const CanvasRect grown = box.grown(kStep);
        for (const auto& other : otherBoxes)
            if (grown.overlaps(other)) return true;
    }
    for (const auto& s : segments) {
        for (const auto& other : otherBoxes)
            if (segmentHitsBox(s, other)) return true;
        for (const auto& other : otherSegments)
            if (segmentsCross(s, other)) return true;
    }
    // The loop above tested the first fan's segments against the other's boxes; this covers the
    // opposite direction. Segment pairs are symmetric and need no second pass.
    for (const auto& s : otherSegments)
        for (const auto& box : boxes)
            if (segmentHitsBox(s, box)) return true;
    return false;
}

}  // namespace ombrel::RegionPacking
