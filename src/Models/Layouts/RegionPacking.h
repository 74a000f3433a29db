#pragma once

#include <memory>
#include <vector>

#include "Models/Layouts/WedgeLayout.h"

namespace ombrel::RegionPacking {

/// How far a region moves out along its ray per step of the search.
inline constexpr double kStep = 16.0;
/// How close a connector may come to a box.
inline constexpr double kSegmentClearance = 8.0;

struct Segment {
    Point a;
    Point b;
};

/// One topic's fan in the topic's frame (the topic box centre is the origin).
struct LocalFan {
    LayoutPositionMap positions;
    CanvasRect region;
    /// The topic box first, then one box per positioned node.
    std::vector<CanvasRect> boxes;
    std::vector<Segment> segments;
};

struct RegionSpec {
    Uuid id;
    double angle = 0.0;
    CanvasRect rect;
    std::vector<CanvasRect> boxes;
    std::vector<Segment> segments;
};

/// Side of the square that stands for the topic box while the roots are fanned.
double topicReservationSide(const std::vector<WedgeLayout::Node>& roots, double ray, double fanWidth);
/// Distance of the fan's apex behind the topic centre, in [250, 500].
double naturalFanRadius(const std::vector<WedgeLayout::Node>& weightRoots, double ray, double fanWidth);
LocalFan localFan(const std::vector<WedgeLayout::Node>& roots, double ray, double refRadius, double fanWidth);
/// The two above for a caller that has the side of the roots' reservation square
/// (`topicReservationSide` of the same roots, ray and width) already, so that it is
/// worked out once for both.
double naturalFanRadius(const std::vector<WedgeLayout::Node>& weightRoots, double ray, double fanWidth,
                        double reservationSide);
LocalFan localFan(const std::vector<WedgeLayout::Node>& roots, double ray, double refRadius, double fanWidth,
                  double reservationSide);

/// True when the segments cross properly (touching, shared ends and collinear do not).
bool segmentsCross(const Segment& p, const Segment& q);
/// True when the segment comes within 8 points of the box.
bool segmentHitsBox(const Segment& s, const CanvasRect& box);
bool collide(const std::vector<CanvasRect>& boxes, const std::vector<Segment>& segments,
             const std::vector<CanvasRect>& otherBoxes, const std::vector<Segment>& otherSegments);

/// A region's id and the ray it moves out along.
struct Ray {
    Uuid id;
    double angle = 0.0;
};
/// The order `place` takes the regions in: by angle, equal angles by id, and equal
/// both in list order. The indices of `rays` in that order.
std::vector<std::size_t> placingOrder(const std::vector<Ray>& rays);

/// The outward search of `place`, one region at a time, for a caller that knows every
/// region's ray before it knows their boxes: each region is placed as soon as it is
/// handed over, against the regions before it and every ray's corridor.
class Packer {
public:
    /// Every region's ray, in placing order (see `placingOrder`).
    explicit Packer(const std::vector<Ray>& raysInPlacingOrder);
    ~Packer();
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    /// Places the region of the next ray (`region` carries that ray's id and angle) and
    /// returns its offset from the canvas centre.
    Point placeNext(const RegionSpec& region);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Moves each region outward along its ray until it collides with nothing placed
/// before it; the offset of every topic centre from the canvas centre.
std::unordered_map<Uuid, Point> place(const std::vector<RegionSpec>& specs);

}  // namespace ombrel::RegionPacking
