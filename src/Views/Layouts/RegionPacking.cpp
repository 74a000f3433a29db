/*
 * Finds a place for every region around the origin, so that regions keep clear of each other and
 * of the lines between them. The first functions shape one region: they pick a fan radius for its
 * roots, let WedgeLayout place them, and turn the result into boxes and segments around the
 * region's own topic at (0, 0). place() then takes the regions in angle order and slides each one
 * outward along its ray until the exact tests, collide() and its helpers, let it stay. A placed
 * region is never moved again, so the order decides who gets the inner room.
 */
#include "Views/Layouts/RegionPacking.h"

#include <algorithm>
#include <cmath>

namespace ombrel::RegionPacking {

namespace {

constexpr double kMinFanRadius = 250.0;
constexpr double kMaxFanRadius = 500.0;
constexpr int kBisectionRounds = 10;
constexpr double kStep = 16.0;
// With kStep this bounds the outward search: the last candidate lies at 16 * 4095 = 65520.
constexpr int kMaxCandidates = 4096;
constexpr double kCentralDisc = 110.0;
constexpr double kCorridorEnd = 610.0;
constexpr double kSegmentClearance = 8.0;
constexpr double kFallbackSlack = 512.0;
// Centred on (0, 0), because a region's positions are relative to its topic.
// topicReservationSide() uses the same 140 by 38, so the two must change together.
const CanvasRect kTopicBox{-70.0, -19.0, 140.0, 38.0};

// The sign tells on which side of u the vector v points; zero means they are parallel or one has
// no length.
double cross(Point u, Point v) { return u.x * v.y - u.y * v.x; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

/// Bounds of a set of boxes and segments, for a quick rejection before the exact tests.
struct Extent {
    // Starts inside out, so the first box or segment added sets all four bounds. While nothing is
    // added, near() answers false and forBucketsOf() visits every direction.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    void add(double x0, double y0, double x1, double y1) {
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
    }
    void add(const CanvasRect& r) { add(r.minX(), r.minY(), r.maxX(), r.maxY()); }
    void add(const Segment& s) {
        add(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y));
    }
    /// Whether anything of one extent can come within `margin` of the other.
    bool near(const Extent& o, double margin) const {
        return minX - margin <= o.maxX && o.minX <= maxX + margin && minY - margin <= o.maxY &&
               o.minY <= maxY + margin;
    }
};

// A region at its final offset. The last segment is the spoke from the origin, and the extent
// covers that too.
struct Placed {
    std::vector<CanvasRect> boxes;
    std::vector<Segment> segments;
    Extent extent;
};

// On each axis the distance is zero if the box spans the origin, else the gap to the nearer edge.
// A box from x = -50 to -30 that spans y = 0 gives dx = 30 and dy = 0, so 30.
double boxDistanceFromOrigin(const CanvasRect& b) {
    const double dx = b.minX() > 0 ? b.minX() : std::max(0.0, -b.maxX());
    const double dy = b.minY() > 0 ? b.minY() : std::max(0.0, -b.maxY());
    return std::hypot(dx, dy);
}

// Flattens the tree into sizes by id, because localFan() gets back positions alone and needs sizes
// to build boxes.
void collectSizes(const WedgeLayout::Node& node, std::unordered_map<Uuid, std::pair<double, double>>& sizes) {
    sizes[node.id] = {node.width, node.height};
    for (const auto& c : node.children) collectSizes(c, sizes);
}

// Adds a line from each parent's centre to its child's centre. A node without a position ends its
// branch, so nothing below it gets a segment either.
void walkSegments(const WedgeLayout::Node& node, Point from, const LayoutPositionMap& positions,
                  std::vector<Segment>& segments) {
    auto found = positions.find(node.id);
    if (found == positions.end()) return;
    segments.push_back({from, found->second});
    for (const auto& c : node.children) walkSegments(c, found->second, positions, segments);
}

}  // namespace

// Gives the side of a square that reaches as far along the ray as the topic does, plus the largest
// excess of a root: what the root reaches across half the fan beyond its extent straight along the
// ray. A square of side a reaches a/2 * (|cos| + |sin|), and this is solved for a. A reach of 100
// at 45 degrees gives 200 / 1.414, about 141.
double topicReservationSide(const std::vector<WedgeLayout::Node>& roots, double ray, double fanWidth) {
    WedgeLayout::Node topic{Uuid::random(), 140.0, 38.0, {}, false};
    const double base = WedgeLayout::maxRadialSupport(topic, ray, fanWidth / 2.0);
    double extra = 0.0;
    for (const auto& root : roots) {
        const double need = WedgeLayout::maxRadialSupport(root, ray, fanWidth / 2.0) -
                            WedgeLayout::radialExtent(root.width, root.height, ray);
        extra = std::max(extra, need);
    }
    return 2.0 * (base + extra) / std::max(1.0, std::abs(std::cos(ray)) + std::abs(std::sin(ray)));
}

// Looks for the smallest radius from 250 to 500 at which the roots' demands, each capped, fit into
// the fan together. The bisection relies on demand not growing with the radius. Without roots the
// smallest radius is returned.
double naturalFanRadius(const std::vector<WedgeLayout::Node>& weightRoots, double ray, double fanWidth) {
    if (weightRoots.empty()) return kMinFanRadius;
    const double side = topicReservationSide(weightRoots, ray, fanWidth);
    // Turns the side back into a reach along the ray, undoing the last step of
    // topicReservationSide().
    const double rsq = (side / 2.0) * std::abs(std::cos(ray)) + (side / 2.0) * std::abs(std::sin(ray));
    double maxR = 0.0;
    for (const auto& r : weightRoots) maxR = std::max(maxR, WedgeLayout::radialExtent(r.width, r.height, ray));
    auto fits = [&](double radius) {
        double total = 0.0;
        for (const auto& root : weightRoots)
            total += std::min(WedgeLayout::composedDemand(root, radius + rsq + maxR + WedgeLayout::kRingGap, ray),
                              WedgeLayout::kContainerCap);
        return total <= fanWidth;
    };
    if (fits(kMinFanRadius)) return kMinFanRadius;
    if (!fits(kMaxFanRadius)) return kMaxFanRadius;
    // hi has always passed fits() and lo has always failed it, which is why hi is returned. Ten
    // halvings of the 250 between them leave 250 / 1024, about 0.24.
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
    LocalFan fan;
    const double side = topicReservationSide(roots, ray, fanWidth);
    if (!roots.empty()) {
        WedgeLayout::Node parent{Uuid::random(), side, side, {}, false};
        // The origin is handed over as (-cx, -cy), so that the point at refRadius along the ray,
        // where the topic sits, becomes (0, 0). With refRadius 300 and ray 0 that is (-300, 0).
        const double cx = refRadius * std::cos(ray), cy = refRadius * std::sin(ray);
        WedgeLayout::place(roots, parent, std::sqrt(cx * cx + cy * cy), ray, std::min(fanWidth, kLayoutTwoPi),
                           Point{-cx, -cy}, fan.positions);
    }
    std::unordered_map<Uuid, std::pair<double, double>> sizes;
    for (const auto& r : roots) collectSizes(r, sizes);
    // The topic's box also seeds the region, so both are set even without roots.
    fan.boxes.push_back(kTopicBox);
    fan.region = kTopicBox;
    for (const auto& [id, p] : fan.positions) {
        auto size = sizes.find(id);
        // A position whose id belongs to no root or descendant has no size and gets no box.
        if (size == sizes.end()) continue;
        const auto [w, h] = size->second;
        const CanvasRect box{p.x - w / 2.0, p.y - h / 2.0, w, h};
        fan.region = fan.region.united(box);
        fan.boxes.push_back(box);
    }
    for (const auto& root : roots) walkSegments(root, Point{0, 0}, fan.positions, fan.segments);
    return fan;
}

// Counts only a proper crossing, where the ends of each segment lie strictly on opposite sides of
// the other. For (0,0)-(2,2) and (0,2)-(2,0), d1 and d2 are -4 and 4, d3 and d4 are 4 and -4, so
// they cross. Touching at an end gives a zero and does not count; the packing needs that, since
// all spokes share the origin.
bool segmentsCross(const Segment& p, const Segment& q) {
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

// The box is grown by 8 first, so a line that passes closer than that is a hit. The test of the
// ends catches a segment lying wholly inside, which crosses no side.
bool segmentHitsBox(const Segment& s, const CanvasRect& box) {
    const CanvasRect r = box.grown(kSegmentClearance);
    if (!(r.minX() <= std::max(s.a.x, s.b.x) && std::min(s.a.x, s.b.x) <= r.maxX() &&
          r.minY() <= std::max(s.a.y, s.b.y) && std::min(s.a.y, s.b.y) <= r.maxY()))
        return false;
    if (r.contains(s.a) || r.contains(s.b)) return true;
    const Point p0{r.minX(), r.minY()}, p1{r.maxX(), r.minY()}, p2{r.maxX(), r.maxY()}, p3{r.minX(), r.maxY()};
    return segmentsCross(s, {p0, p1}) || segmentsCross(s, {p1, p2}) || segmentsCross(s, {p2, p3}) ||
           segmentsCross(s, {p3, p0});
}

// Growing one box of each pair is enough to demand the gap of kStep between them. Lines are tested
// against boxes both ways round, but against lines once, as that test is symmetric. place() passes
// the candidate's lines without its spoke, which it judges separately, while the other side
// includes its spoke.
bool collide(const std::vector<CanvasRect>& boxes, const std::vector<Segment>& segments,
             const std::vector<CanvasRect>& otherBoxes, const std::vector<Segment>& otherSegments) {
    for (const auto& box : boxes) {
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
    for (const auto& s : otherSegments)
        for (const auto& box : boxes)
            if (segmentHitsBox(s, box)) return true;
    return false;
}

namespace {

// Indexes that only narrow down which corridors, regions and spokes a candidate is
// tested against; every test that decides is the exact one above, so the placement
// is the same with or without them.
constexpr int kBuckets = 512;
constexpr double kCell = 512.0;

// Wraps any angle into one turn: -pi/2 becomes 3pi/2 and lands in bucket 384 of 512. A tiny
// negative angle can round up to a full turn, hence the clamp to the last bucket.
int bucketOf(double angle) {
    double a = std::fmod(angle, kLayoutTwoPi);
    if (a < 0) a += kLayoutTwoPi;
    return std::min(static_cast<int>(a / kLayoutTwoPi * kBuckets), kBuckets - 1);
}

/// The directions, seen from the origin, that meet an extent grown by `margin`.
template <typename F>
void forBucketsOf(const Extent& e, double margin, F visit) {
    const double minX = e.minX - margin, maxX = e.maxX + margin, minY = e.minY - margin, maxY = e.maxY + margin;
    // An extent around the origin is seen in every direction, and infinite bounds have no usable
    // corners, so both visit all buckets.
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY)) ||
        (minX <= 0 && maxX >= 0 && minY <= 0 && maxY >= 0)) {
        for (int b = 0; b < kBuckets; ++b) visit(b);
        return;
    }
    // Corner angles are taken relative to the centre's direction and wrapped to half a turn either
    // way. An extent lying across the jump of atan2 at pi therefore still gets one short arc.
    const double centre = std::atan2((minY + maxY) / 2, (minX + maxX) / 2);
    double lo = 0, hi = 0;
    for (const Point c : {Point{minX, minY}, Point{maxX, minY}, Point{minX, maxY}, Point{maxX, maxY}}) {
        const double d = std::remainder(std::atan2(c.y, c.x) - centre, kLayoutTwoPi);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const int first = bucketOf(centre + lo);
    // An arc starting partway through a bucket can touch one more than its rounded width, and the
    // second spare covers rounding. An arc 1.5 buckets wide gives 2 + 2 = 4. The cap keeps any
    // bucket from being visited twice.
    const int count = std::min(kBuckets, static_cast<int>(std::ceil((hi - lo) / kLayoutTwoPi * kBuckets)) + 2);
    for (int i = 0; i < count; ++i) visit((first + i) % kBuckets);
}

// x fills the upper half and y the lower. The mask drops the sign bits of a negative y, which
// would otherwise flip the bits of x.
std::int64_t cellKey(std::int64_t x, std::int64_t y) { return (x << 32) ^ (y & 0xFFFFFFFF); }

// floor keeps cells left of zero apart from those right of it: x from -10 to 600 covers cells -1,
// 0 and 1.
template <typename F>
void forCellsOf(const Extent& e, double margin, F visit) {
    const auto x0 = static_cast<std::int64_t>(std::floor((e.minX - margin) / kCell));
    const auto x1 = static_cast<std::int64_t>(std::floor((e.maxX + margin) / kCell));
    const auto y0 = static_cast<std::int64_t>(std::floor((e.minY - margin) / kCell));
    const auto y1 = static_cast<std::int64_t>(std::floor((e.maxY + margin) / kCell));
    for (auto x = x0; x <= x1; ++x)
        for (auto y = y0; y <= y1; ++y) visit(cellKey(x, y));
}

}  // namespace

// Returns an offset for every id in specs. A candidate has to pass the central disc, then the
// corridors of the other regions, then the regions already placed; the first one whose spoke is
// free as well is taken.
std::unordered_map<Uuid, Point> place(const std::vector<RegionSpec>& specs) {
    std::vector<const RegionSpec*> sorted;
    sorted.reserve(specs.size());
    for (const auto& s : specs) sorted.push_back(&s);
    // Equal angles are settled by the id's bytes, so for distinct ids the result does not depend
    // on the order of specs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RegionSpec* a, const RegionSpec* b) {
        if (a->angle < b->angle) return true;
        if (b->angle < a->angle) return false;
        return a->id.bytes() < b->id.bytes();
    });

    struct Corridor {
        Uuid id;
        Segment segment;
    };
    std::vector<Corridor> corridors;
    std::vector<std::vector<int>> corridorBuckets(kBuckets);
    corridors.reserve(specs.size());
    // Each region's ray from 110 to 610 is reserved before anything is placed, so an early region
    // cannot settle across the way of a later one. A corridor has one direction, so one bucket
    // holds it.
    for (const auto& s : specs) {
        const double c = std::cos(s.angle), n = std::sin(s.angle);
        corridorBuckets[static_cast<std::size_t>(bucketOf(s.angle))].push_back(static_cast<int>(corridors.size()));
        corridors.push_back({s.id, Segment{{kCentralDisc * c, kCentralDisc * n}, {kCorridorEnd * c, kCorridorEnd * n}}});
    }
    // Every corridor lies inside this disc; a region clear of it meets none.
    const double corridorReach = kCorridorEnd + kSegmentClearance + 1.0;

    std::vector<Placed> placed;
    std::unordered_map<std::int64_t, std::vector<int>> bodyCells;          // region bodies by grid cell
    std::vector<std::vector<int>> bodyBuckets(kBuckets), spokeBuckets(kBuckets);  // by direction
    // Holds, for each placed region, the number of the last search that collected it. A new number
    // per search makes old marks lapse without clearing, and a region found through several cells
    // is tested once.
    std::vector<int> stamp;
    int stampValue = 0;
    std::unordered_map<Uuid, Point> result;
    std::vector<CanvasRect> moved;
    std::vector<Segment> movedSegments;
    std::vector<int> nearby;

    for (const RegionSpec* subject : sorted) {
        const double c = std::cos(subject->angle), s = std::sin(subject->angle);
        struct Fallback {
            Point offset;
            std::vector<CanvasRect> boxes;
            std::vector<Segment> segments;
        };
        // The first offset where the region itself fits, kept in case its spoke is blocked there
        // and no free one turns up soon enough.
        std::optional<Fallback> fallback;
        bool done = false;
        // `segments` ends with the region's spoke.
        auto accept = [&](Point offset, std::vector<CanvasRect> boxes, std::vector<Segment> segments) {
            Placed p{std::move(boxes), std::move(segments), {}};
            // The spoke stays out of the body, because its bounds would fill cells and buckets the
            // region never touches. It is filed by its single direction instead.
            Extent body;
            for (const auto& b : p.boxes) body.add(b);
            for (std::size_t i = 0; i + 1 < p.segments.size(); ++i) body.add(p.segments[i]);
            p.extent = body;
            p.extent.add(p.segments.back());
            const int index = static_cast<int>(placed.size());
            // The margins, 17 for cells and 9 for directions, are each 1 wider than the gap the
            // exact tests demand, so rounding cannot hide a neighbour.
            forCellsOf(body, kStep + 1.0, [&](std::int64_t key) { bodyCells[key].push_back(index); });
            forBucketsOf(body, kSegmentClearance + 1.0,
                         [&](int b) { bodyBuckets[static_cast<std::size_t>(b)].push_back(index); });
            spokeBuckets[static_cast<std::size_t>(bucketOf(std::atan2(offset.y, offset.x)))].push_back(index);
            placed.push_back(std::move(p));
            stamp.push_back(0);
            result[subject->id] = offset;
            done = true;
        };
        auto nextStamp = [&] {
            if (++stampValue == 0) std::fill(stamp.begin(), stamp.end(), 0), stampValue = 1;
        };
        auto collect = [&](int index) {
            if (stamp[static_cast<std::size_t>(index)] == stampValue) return;
            stamp[static_cast<std::size_t>(index)] = stampValue;
            nearby.push_back(index);
        };

        for (int k = 0; k < kMaxCandidates && !done; ++k) {
            const double d = kStep * k;
            const Point offset{c * d, s * d};
            moved.clear();
            Extent extent;
            bool fail = false;
            for (const auto& b : subject->boxes) {
                moved.push_back(b.offsetBy(offset.x, offset.y));
                extent.add(moved.back());
                if (boxDistanceFromOrigin(moved.back()) < kCentralDisc) fail = true;
            }
            if (fail) continue;
            movedSegments.clear();
            for (const auto& g : subject->segments) {
                movedSegments.push_back({{g.a.x + offset.x, g.a.y + offset.y}, {g.b.x + offset.x, g.b.y + offset.y}});
                extent.add(movedSegments.back());
            }
            const bool mayMeetCorridors = extent.minX <= corridorReach && extent.maxX >= -corridorReach &&
                                          extent.minY <= corridorReach && extent.maxY >= -corridorReach;
            if (mayMeetCorridors) {
                forBucketsOf(extent, kSegmentClearance + 1.0, [&](int bucket) {
                    // forBucketsOf() cannot be stopped, so after a hit the remaining calls return
                    // at once.
                    if (fail) return;
                    for (int i : corridorBuckets[static_cast<std::size_t>(bucket)]) {
                        const Corridor& corridor = corridors[static_cast<std::size_t>(i)];
                        // A region slides out along its own corridor and would block itself.
                        if (corridor.id == subject->id) continue;
                        for (const auto& b : moved)
                            if (segmentHitsBox(corridor.segment, b)) fail = true;
                        if (fail) return;
                        for (const auto& g : movedSegments)
                            if (segmentsCross(corridor.segment, g)) fail = true;
                        if (fail) return;
                    }
                });
            }
            if (fail) continue;
            nearby.clear();
            nextStamp();
            forCellsOf(extent, 0.0, [&](std::int64_t key) {
                if (auto it = bodyCells.find(key); it != bodyCells.end())
                    for (int index : it->second) collect(index);
            });
            forBucketsOf(extent, kSegmentClearance + 1.0, [&](int bucket) {
                for (int index : spokeBuckets[static_cast<std::size_t>(bucket)]) collect(index);
            });
            std::sort(nearby.begin(), nearby.end());  // placing order, as without the index
            for (int index : nearby) {
                const Placed& p = placed[static_cast<std::size_t>(index)];
                // The margin of 24 is wider than either gap collide() demands, so no colliding
                // pair is dropped here.
                if (!extent.near(p.extent, kStep + kSegmentClearance)) continue;
                if (collide(moved, movedSegments, p.boxes, p.segments)) {
                    fail = true;
                    break;
                }
            }
            if (fail) continue;
            const Segment spoke{{0, 0}, offset};
            if (!fallback) {
                std::vector<Segment> full = movedSegments;
                full.push_back(spoke);
                fallback = Fallback{offset, moved, std::move(full)};
            }
            bool blocked = false;
            // The spoke follows the region's angle, so one bucket finds the bodies it could hit.
            // Other spokes need no lookup, since all start at the origin and cannot cross this
            // one.
            for (int index : bodyBuckets[static_cast<std::size_t>(bucketOf(subject->angle))]) {
                const Placed& p = placed[static_cast<std::size_t>(index)];
                for (const auto& b : p.boxes)
                    if (segmentHitsBox(spoke, b)) blocked = true;
                if (!blocked)
                    for (const auto& g : p.segments)
                        if (segmentsCross(spoke, g)) blocked = true;
                if (blocked) break;
            }
            if (!blocked) {
                std::vector<Segment> full = movedSegments;
                full.push_back(spoke);
                accept(offset, moved, std::move(full));
            } else if (d - std::hypot(fallback->offset.x, fallback->offset.y) > kFallbackSlack) {
                // Reached only when this candidate's spoke is blocked too. With the fallback at
                // 640, a candidate at 1168 is 528 further out, over the limit of 512, and the
                // fallback wins.
                accept(fallback->offset, std::move(fallback->boxes), std::move(fallback->segments));
            }
        }
        if (done) continue;
        if (fallback) {
            accept(fallback->offset, std::move(fallback->boxes), std::move(fallback->segments));
            continue;
        }
        // Nothing fitted, so the region goes one step past the last candidate, to 65536, without
        // any test.
        const double far = kStep * kMaxCandidates;
        const Point offset{c * far, s * far};
        std::vector<CanvasRect> boxes;
        for (const auto& b : subject->boxes) boxes.push_back(b.offsetBy(offset.x, offset.y));
        std::vector<Segment> segments;
        for (const auto& g : subject->segments)
            segments.push_back({{g.a.x + offset.x, g.a.y + offset.y}, {g.b.x + offset.x, g.b.y + offset.y}});
        segments.push_back({{0, 0}, offset});
        accept(offset, std::move(boxes), std::move(segments));
    }
    return result;
}

}  // namespace ombrel::RegionPacking
