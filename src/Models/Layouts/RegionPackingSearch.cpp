// The outward search of `RegionPacking::place`: every region walks out along its ray in
// 16-point steps until it clears the central disc, the other topics' ray corridors and
// every region placed before it, and takes the first such step whose spoke is clear
// (or its first clear step once the search is 512 points past it).
//
// The walk is made near-linear in the number of regions by two means, neither of which
// decides anything on its own: the exact tests of RegionPacking.cpp decide at every step
// the walk stops at, so it places every region where a plain walk of every step would.
// - Indexes narrow down what a step is tested against: placed boxes and connectors by
//   grid cell, and the radial segments (spokes from the centre, ray corridors) by angle,
//   the spokes in a tree of their longest length so that far-out steps skip them whole.
// - When a step fails on one pair (a box or connector of the region against one of an
//   obstacle), the walk moves straight past every step at which that same pair still
//   surely collides: the interval of distances is solved for with a small margin, so
//   the steps it jumps over are ones the exact test would reject too. Of the radial
//   segments a box meets, those nearest its own direction are tried first: the box
//   stays on them longest, so the jump past them is the longest. The spoke or placed
//   element a step fails on is then met by the region's other boxes and connectors
//   too (a region far out lies across the long spoke of the region placed before it,
//   one element after another): the distances at which each of them surely meets it
//   are kept for the rest of the region's walk, and the walk goes on past every step
//   they hold.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "Models/Layouts/RegionPacking.h"

namespace ombrel::RegionPacking {

namespace {

constexpr int kMaxCandidates = 4096;
constexpr double kCentralDisc = 110.0;
constexpr double kCorridorStart = 110.0;
constexpr double kCorridorEnd = 610.0;
constexpr double kFallbackSlack = 512.0;
constexpr double kCell = 256.0;
/// A guess at the boxes and connectors a region adds to the index, to size it once.
constexpr std::size_t kElementsPerRegion = 16;
/// How far inside an obstacle a pair must stay for the walk to jump over a step.
constexpr double kSkipMargin = 1e-2;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The distances below only narrow down what is tested (always with a margin far wider
// than a rounding step), so the plain square root serves.
double distanceFromOrigin(const CanvasRect& b) {
    const double dx = b.minX() > 0 ? b.minX() : std::max(0.0, -b.maxX());
    const double dy = b.minY() > 0 ? b.minY() : std::max(0.0, -b.maxY());
    return std::sqrt(dx * dx + dy * dy);
}

double distanceFromOrigin(const Segment& s) {
    const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? -(s.a.x * dx + s.a.y * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double x = s.a.x + t * dx, y = s.a.y + t * dy;
    return std::sqrt(x * x + y * y);
}

/// distanceFromOrigin(b) < kCentralDisc, deciding on the squared distance where it is
/// clear by far and on the exact distance at the edge.
bool insideCentralDisc(const CanvasRect& b) {
    const double dx = b.minX() > 0 ? b.minX() : std::max(0.0, -b.maxX());
    const double dy = b.minY() > 0 ? b.minY() : std::max(0.0, -b.maxY());
    const double squared = dx * dx + dy * dy;
    constexpr double kDisc2 = kCentralDisc * kCentralDisc;
    if (squared < kDisc2 * (1 - 1e-9)) return true;
    if (squared > kDisc2 * (1 + 1e-9)) return false;
    return std::hypot(dx, dy) < kCentralDisc;
}

Segment moved(const Segment& s, Point by) { return {{s.a.x + by.x, s.a.y + by.y}, {s.b.x + by.x, s.b.y + by.y}}; }

CanvasRect shrunk(const CanvasRect& r, double m) { return r.grown(-m); }

// ---- Intervals of the walk distance over which a pair surely collides -------------------

struct Interval {
    double lo = kInf;
    double hi = -kInf;
    bool holds(double d) const { return lo <= d && d <= hi; }
};

/// Distances d at which `a` moved by d·v overlaps `b` with an area (open at both ends).
Interval rectsOverlap(const CanvasRect& a, const CanvasRect& b, Point v) {
    Interval out{-kInf, kInf};
    const double amin[2] = {a.minX(), a.minY()}, amax[2] = {a.maxX(), a.maxY()};
    const double bmin[2] = {b.minX(), b.minY()}, bmax[2] = {b.maxX(), b.maxY()};
    const double w[2] = {v.x, v.y};
    for (int k = 0; k < 2; ++k) {
        if (std::abs(w[k]) < 1e-12) {
            if (!(amin[k] < bmax[k] && bmin[k] < amax[k])) return {};
            continue;
        }
        const double t1 = (bmin[k] - amax[k]) / w[k], t2 = (bmax[k] - amin[k]) / w[k];
        out.lo = std::max(out.lo, std::min(t1, t2));
        out.hi = std::min(out.hi, std::max(t1, t2));
    }
    return out;
}

/// Distances d at which the segment moved by d·w meets the closed rectangle `r`. A
/// segment and a rectangle meet unless one of three axes separates them: x, y and the
/// segment's normal; along each the moved segment's shadow must reach the rectangle's,
/// which bounds d to a slab, and the interval is what the three slabs share.
Interval segmentMeetsRect(const Segment& s, const CanvasRect& r, Point w) {
    Interval out{-kInf, kInf};
    // c0 + d·c1 within [lo, hi].
    auto slab = [&out](double c0, double c1, double lo, double hi) {
        if (c1 == 0.0) {
            if (c0 < lo || c0 > hi) out = {};
            return;
        }
        const double t1 = (lo - c0) / c1, t2 = (hi - c0) / c1;
        out.lo = std::max(out.lo, std::min(t1, t2));
        out.hi = std::min(out.hi, std::max(t1, t2));
    };
    slab(0.0, w.x, r.minX() - std::max(s.a.x, s.b.x), r.maxX() - std::min(s.a.x, s.b.x));
    slab(0.0, w.y, r.minY() - std::max(s.a.y, s.b.y), r.maxY() - std::min(s.a.y, s.b.y));
    const double nx = s.a.y - s.b.y, ny = s.b.x - s.a.x;  // the segment's normal
    const double sx0 = nx * r.minX(), sx1 = nx * r.maxX(), sy0 = ny * r.minY(), sy1 = ny * r.maxY();
    slab(nx * s.a.x + ny * s.a.y, nx * w.x + ny * w.y, std::min(sx0, sx1) + std::min(sy0, sy1),
         std::max(sx0, sx1) + std::max(sy0, sy1));
    if (!(out.lo <= out.hi)) return {};
    return out;
}

/// Distances d at which `s` moved by d·w crosses `t` with the crossing at least
/// `kSkipMargin` inside both; empty for nearly parallel segments.
Interval segmentsCrossSurely(const Segment& s, const Segment& t, Point w) {
    const Point D{s.b.x - s.a.x, s.b.y - s.a.y}, E{t.b.x - t.a.x, t.b.y - t.a.y};
    const double lenD = std::hypot(D.x, D.y), lenE = std::hypot(E.x, E.y);
    const double den = D.x * E.y - D.y * E.x;
    if (lenD <= 4 * kSkipMargin || lenE <= 4 * kSkipMargin || std::abs(den) < 1e-6 * lenD * lenE) return {};
    // r(d) = t.a − s.a − d·w; u = r×E / den, v = r×D / den.
    const Point r0{t.a.x - s.a.x, t.a.y - s.a.y};
    auto crossOf = [](Point p, Point q) { return p.x * q.y - p.y * q.x; };
    const double u0 = crossOf(r0, E) / den, u1 = -crossOf(w, E) / den;
    const double v0 = crossOf(r0, D) / den, v1 = -crossOf(w, D) / den;
    Interval out{-kInf, kInf};
    auto within = [&](double f0, double f1, double lo, double hi) {
        if (std::abs(f1) < 1e-15) {
            if (f0 < lo || f0 > hi) out = {};
            return;
        }
        const double a = (lo - f0) / f1, b = (hi - f0) / f1;
        out.lo = std::max(out.lo, std::min(a, b));
        out.hi = std::min(out.hi, std::max(a, b));
    };
    within(u0, u1, kSkipMargin / lenD, 1 - kSkipMargin / lenD);
    within(v0, v1, kSkipMargin / lenE, 1 - kSkipMargin / lenE);
    return out;
}

// ---- Angles ---------------------------------------------------------------------------

/// A cheap stand-in for the angle of (x, y), in [0, 4): it grows with the angle from
/// the +x axis towards +y just as the angle does (0, 1, 2, 3 on the axes), so it
/// orders rays and bounds arcs without trigonometry.
double pseudoAngle(double x, double y) {
    const double sum = std::abs(x) + std::abs(y);
    if (sum == 0) return 0;
    const double p = x / sum;
    return y >= 0 ? 1 - p : 3 + p;
}

constexpr double kFullTurn = 4.0;

double wrapped(double a) {
    while (a >= kFullTurn) a -= kFullTurn;
    while (a < 0) a += kFullTurn;
    return a;
}

/// Directions from the origin that meet a shape, as a start and a width in
/// pseudo-angle units; the full turn when the shape reaches the origin.
struct Arc {
    double start = 0.0;
    double width = kFullTurn;
};

Arc arcOfPoints(const Point* points, int n, Point middle) {
    const double centre = pseudoAngle(middle.x, middle.y);
    double lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        double d = pseudoAngle(points[i].x, points[i].y) - centre;
        if (d > 2) d -= kFullTurn;
        if (d <= -2) d += kFullTurn;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    constexpr double slack = 1e-9;
    return {wrapped(centre + lo - slack), hi - lo + 2 * slack};
}

Arc arcOf(const CanvasRect& r) {
    if (r.minX() <= 1e-9 && r.maxX() >= -1e-9 && r.minY() <= 1e-9 && r.maxY() >= -1e-9) return {};
    const Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    return arcOfPoints(corners, 4, {(r.minX() + r.maxX()) / 2, (r.minY() + r.maxY()) / 2});
}

Arc arcOf(const Segment& s) {
    if (distanceFromOrigin(s) <= 1e-6) return {};
    const Point ends[2] = {s.a, s.b};
    return arcOfPoints(ends, 2, {(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2});
}

/// The specs' rays sorted by angle, with the longest placed spoke over any range.
class RayIndex {
public:
    explicit RayIndex(const std::vector<const RegionSpec*>& specs) {
        for (int i = 0; i < static_cast<int>(specs.size()); ++i)
            {
                const double a = specs[static_cast<std::size_t>(i)]->angle;
                rays_.push_back({pseudoAngle(std::cos(a), std::sin(a)), i});
            }
        std::sort(rays_.begin(), rays_.end(), [](const Ray& a, const Ray& b) { return a.angle < b.angle; });
        slotOf_.assign(specs.size(), 0);
        for (int k = 0; k < static_cast<int>(rays_.size()); ++k) slotOf_[static_cast<std::size_t>(rays_[static_cast<std::size_t>(k)].subject)] = k;
        // Buckets of equal pseudo-angle, each knowing its first ray.
        bucketFirst_.assign(kBuckets + 1, 0);
        for (int b = 0, k = 0; b <= kBuckets; ++b) {
            while (k < static_cast<int>(rays_.size()) && rays_[static_cast<std::size_t>(k)].angle < bucketStart(b)) ++k;
            bucketFirst_[static_cast<std::size_t>(b)] = k;
        }
        size_ = 1;
        while (size_ < static_cast<int>(rays_.size())) size_ *= 2;
        longest_.assign(static_cast<std::size_t>(2 * size_), -kInf);
    }

    int subject(int slot) const { return rays_[static_cast<std::size_t>(slot)].subject; }
    /// Length of the longest spoke placed so far (−∞ while none is).
    double longestSpoke() const { return longest_[1]; }
    int size() const { return static_cast<int>(rays_.size()); }
    /// Length of the spoke placed on the ray of `slot` (−∞ while none is).
    double spokeLength(int slot) const { return longest_[static_cast<std::size_t>(size_ + slot)]; }
    /// The slot of the first ray at or after the pseudo-angle (the count when none).
    int slotAtOrAfter(double a) const {
        const int n = static_cast<int>(rays_.size());
        int k = bucketFirst_[static_cast<std::size_t>(bucketOf(a))];
        while (k < n && rays_[static_cast<std::size_t>(k)].angle < a) ++k;
        return k;
    }

    void setSpoke(int specIndex, double length) {
        int node = size_ + slotOf_[static_cast<std::size_t>(specIndex)];
        longest_[static_cast<std::size_t>(node)] = std::max(longest_[static_cast<std::size_t>(node)], length);
        for (node /= 2; node >= 1; node /= 2)
            longest_[static_cast<std::size_t>(node)] =
                std::max(longest_[static_cast<std::size_t>(2 * node)], longest_[static_cast<std::size_t>(2 * node + 1)]);
    }

    /// Calls `visit(slot)` for every ray inside the arc, until it returns true.
    template <typename F>
    bool forEachRay(const Arc& arc, F visit) const {
        for (const auto& [first, last] : slotRanges(arc))
            for (int k = first; k < last; ++k)
                if (visit(k)) return true;
        return false;
    }

    /// Calls `visit(slot)` for the placed spokes inside the arc at least `minLength`
    /// long, longest first, until it returns true.
    template <typename F>
    bool forEachSpoke(const Arc& arc, double minLength, F visit) const {
        const auto ranges = slotRanges(arc);
        if (ranges.empty()) return false;
        if (longest_[1] < minLength) return false;
        // A narrow arc (the usual case away from the centre) holds a few rays: look at
        // each; a wide one is searched longest spoke first.
        int count = 0;
        for (const auto& [first, last] : ranges) count += last - first;
        if (count <= kScanLimit) {
            for (const auto& [first, last] : ranges)
                for (int k = first; k < last; ++k)
                    if (longest_[static_cast<std::size_t>(size_ + k)] >= minLength && visit(k)) return true;
            return false;
        }
        auto& open = open_;
        open.clear();
        auto push = [&](const Entry& e) {
            if (e.longest < minLength) return;
            open.push_back(e);
            std::push_heap(open.begin(), open.end());
        };
        push({longest_[1], 1, 0, size_});
        while (!open.empty()) {
            std::pop_heap(open.begin(), open.end());
            const Entry e = open.back();
            open.pop_back();
            if (e.longest < minLength) return false;
            bool meets = false;
            for (const auto& [first, last] : ranges) meets = meets || (e.lo < last && first < e.hi);
            if (!meets) continue;
            if (e.hi - e.lo == 1) {
                if (visit(e.lo)) return true;
                continue;
            }
            const int mid = (e.lo + e.hi) / 2;
            push({longest_[static_cast<std::size_t>(2 * e.node)], 2 * e.node, e.lo, mid});
            push({longest_[static_cast<std::size_t>(2 * e.node + 1)], 2 * e.node + 1, mid, e.hi});
        }
        return false;
    }

private:
    struct Ray {
        double angle;  // pseudo-angle
        int subject;
    };
    struct Entry {
        double longest;
        int node, lo, hi;
        bool operator<(const Entry& o) const { return longest < o.longest; }
    };

    /// The slots of the rays inside an arc: at most two ranges (the arc may wrap).
    struct SlotRanges {
        std::array<std::pair<int, int>, 2> ranges{};
        int count = 0;
        bool empty() const { return count == 0; }
        const std::pair<int, int>* begin() const { return ranges.data(); }
        const std::pair<int, int>* end() const { return ranges.data() + count; }
    };

    SlotRanges slotRanges(const Arc& arc) const {
        const int n = static_cast<int>(rays_.size());
        SlotRanges out;
        if (arc.width >= kFullTurn) {
            out.ranges[0] = {0, n};
            out.count = 1;
            return out;
        }
        // The first ray at or after (or after) `a`: from the first ray of a's bucket on.
        auto firstAtOrAfter = [&](double a) {
            int k = bucketFirst_[static_cast<std::size_t>(bucketOf(a))];
            while (k < n && rays_[static_cast<std::size_t>(k)].angle < a) ++k;
            return k;
        };
        auto lastAtOrBefore = [&](double a) {
            int k = bucketFirst_[static_cast<std::size_t>(bucketOf(a))];
            while (k < n && rays_[static_cast<std::size_t>(k)].angle <= a) ++k;
            return k;
        };
        const double end = arc.start + arc.width;
        if (end < kFullTurn) {
            out.ranges[0] = {firstAtOrAfter(arc.start), lastAtOrBefore(end)};
            out.count = 1;
        } else {
            out.ranges[0] = {firstAtOrAfter(arc.start), n};
            out.ranges[1] = {0, lastAtOrBefore(end - kFullTurn)};
            out.count = 2;
        }
        return out;
    }

    static constexpr int kBuckets = 4096;
    static constexpr int kScanLimit = 24;
    static double bucketStart(int b) { return b * (kFullTurn / kBuckets); }
    /// The bucket holding `a`: its start is never beyond `a`.
    static int bucketOf(double a) {
        if (!(a > 0)) return 0;
        int b = std::min(kBuckets, static_cast<int>(a * (kBuckets / kFullTurn)));
        while (b > 0 && bucketStart(b) > a) --b;
        return b;
    }

    std::vector<Ray> rays_;
    std::vector<int> bucketFirst_;
    std::vector<int> slotOf_;
    int size_ = 1;
    std::vector<double> longest_;
    mutable std::vector<Entry> open_;  // the search heap, kept between queries
};

// ---- Placed boxes and connectors by grid cell ------------------------------------------

class PlacedGrid {
public:
    /// A placed box or connector: `box` is the one to read when `isBox`, `segment` otherwise.
    struct Element {
        explicit Element(const CanvasRect& b) : isBox(true), box(b) {}
        explicit Element(const Segment& s) : isBox(false), segment(s) {}
        bool isBox;
        union {
            CanvasRect box;
            Segment segment;
        };
    };

    PlacedGrid() {
        Spare& kept = spare();
        elements_ = std::move(kept.elements);
        stamps_ = std::move(kept.stamps);
        cells_ = std::move(kept.cells);
        elements_.clear();
        stamps_.clear();
        cells_.clear();
    }
    ~PlacedGrid() {
        Spare& kept = spare();
        kept.elements = std::move(elements_);
        kept.stamps = std::move(stamps_);
        kept.cells = std::move(cells_);
    }
    PlacedGrid(const PlacedGrid&) = delete;
    PlacedGrid& operator=(const PlacedGrid&) = delete;

    /// Room for about `count` elements, so that the lists are not moved while they fill.
    void reserve(std::size_t count) {
        elements_.reserve(count);
        stamps_.reserve(count);
    }
    void addBox(const CanvasRect& b) {
        // Grown so that a segment within reach of the box finds it in a cell it passes.
        add(Element{b}, b.grown(kSegmentClearance + 1.0));
    }
    void addSegment(const Segment& s) {
        add(Element{s}, CanvasRect::fromEdges(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x),
                                              std::max(s.a.y, s.b.y)));
    }
    const Element& element(int i) const { return elements_[static_cast<std::size_t>(i)]; }

    /// Each element with a cell in the rectangle, once.
    template <typename F>
    bool forEachNear(const CanvasRect& area, F visit) {
        nextStamp();
        const auto [x0, y0] = cellOf(area.minX(), area.minY());
        const auto [x1, y1] = cellOf(area.maxX(), area.maxY());
        for (auto x = x0; x <= x1; ++x)
            for (auto y = y0; y <= y1; ++y)
                if (visitCell(x, y, visit)) return true;
        return false;
    }

    /// Each element with a cell the segment passes, once.
    template <typename F>
    bool forEachAlong(const Segment& s, F visit) {
        nextStamp();
        const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
        const int samples = static_cast<int>(std::ceil(length / (kCell / 2))) + 1;
        std::int64_t lastX = std::numeric_limits<std::int64_t>::min(), lastY = lastX;
        for (int i = 0; i <= samples; ++i) {
            const double t = static_cast<double>(i) / samples;
            const auto [cx, cy] = cellOf(s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y));
            if (cx == lastX && cy == lastY) continue;
            lastX = cx;
            lastY = cy;
            // Samples half a cell apart can pass a corner cell between them: look around.
            for (std::int64_t x = cx - 1; x <= cx + 1; ++x)
                for (std::int64_t y = cy - 1; y <= cy + 1; ++y)
                    if (visitCell(x, y, visit)) return true;
        }
        return false;
    }

private:
    static std::pair<std::int64_t, std::int64_t> cellOf(double x, double y) {
        return {static_cast<std::int64_t>(std::floor(x / kCell)), static_cast<std::int64_t>(std::floor(y / kCell))};
    }
    static std::int64_t key(std::int64_t x, std::int64_t y) { return (x << 32) ^ (y & 0xFFFFFFFF); }

    void add(const Element& e, const CanvasRect& area) {
        const int index = static_cast<int>(elements_.size());
        elements_.push_back(e);
        stamps_.push_back(0);
        const auto [x0, y0] = cellOf(area.minX(), area.minY());
        const auto [x1, y1] = cellOf(area.maxX(), area.maxY());
        for (auto x = x0; x <= x1; ++x)
            for (auto y = y0; y <= y1; ++y) cells_.append(key(x, y), index);
    }
    void nextStamp() {
        if (++stamp_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
    }
    template <typename F>
    bool visitCell(std::int64_t x, std::int64_t y, F& visit) {
        for (int entry = cells_.first(key(x, y)); entry >= 0;) {
            const int index = cells_.element(entry);
            entry = cells_.next(entry);
            auto& seen = stamps_[static_cast<std::size_t>(index)];
            if (seen == stamp_) continue;
            seen = stamp_;
            if (visit(index)) return true;
        }
        return false;
    }

    std::vector<Element> elements_;
    std::vector<unsigned> stamps_;
    unsigned stamp_ = 0;
    /// The element lists of the cells in use, by cell key: open addressing over a
    /// power-of-two table, kept at most half full. Each slot holds the first and last
    /// entry of its cell's list; the entries of every cell share one pool, filled in the
    /// order elements are added, so that adding touches one slot and the pool's end.
    class CellTable {
    public:
        /// The first entry of the cell's list; −1 when the cell holds nothing.
        int first(std::int64_t key) const {
            if (slots_.empty()) return -1;
            for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.first < 0) return -1;
                if (slot.key == key) return slot.first;
            }
        }
        int element(int entry) const { return entries_[static_cast<std::size_t>(entry)].element; }
        int next(int entry) const { return entries_[static_cast<std::size_t>(entry)].next; }
        /// Puts `element` at the end of the cell's list.
        void append(std::int64_t key, int element) {
            if (2 * (used_ + 1) > slots_.size()) grow();
            const int entry = static_cast<int>(entries_.size());
            entries_.push_back({element, -1});
            for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
                Slot& slot = slots_[i];
                if (slot.first < 0) {
                    slot = {key, entry, entry};
                    ++used_;
                    return;
                }
                if (slot.key == key) {
                    entries_[static_cast<std::size_t>(slot.last)].next = entry;
                    slot.last = entry;
                    return;
                }
            }
        }
        /// Empty again, keeping the memory of its table and pool.
        void clear() {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            entries_.clear();
            used_ = 0;
        }

    private:
        struct Slot {
            std::int64_t key = 0;
            int first = -1;
            int last = -1;
        };
        struct Entry {
            int element;
            int next;
        };
        // The top bits of the product, which every bit of the key reaches.
        std::size_t slotOf(std::int64_t key) const {
            return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> shift_);
        }
        void grow() {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
            mask_ = slots_.size() - 1;
            shift_ = 64 - std::countr_zero(slots_.size());
            for (const Slot& s : old)
                if (s.first >= 0)
                    for (std::size_t i = slotOf(s.key);; i = (i + 1) & mask_)
                        if (slots_[i].first < 0) {
                            slots_[i] = s;
                            break;
                        }
        }
        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        int shift_ = 64;
        std::vector<Entry> entries_;
        std::size_t used_ = 0;
    };
    CellTable cells_;

    /// The lists of the last grid dropped on this thread: the next layout here fills
    /// them again instead of touching fresh memory, whose first touch costs more than
    /// the whole search of a small map.
    struct Spare {
        std::vector<Element> elements;
        std::vector<unsigned> stamps;
        CellTable cells;
    };
    static Spare& spare() {
        thread_local Spare kept;
        return kept;
    }
};

// ---- The walk of one region ------------------------------------------------------------

struct Search {
    const std::vector<const RegionSpec*>& sorted;
    RayIndex rays;
    PlacedGrid grid;
    std::vector<CanvasRect> boxes;  // the current step's boxes and connectors
    std::vector<Segment> segments;
    struct Reach {
        double near = 0.0;
        bool nearKnown = false;
        bool afterKnown = false;
        bool arcKnown = false;
        int after = 0;
        Arc arc;
    };
    struct SegmentReach {
        double near = 0.0;
        bool nearKnown = false;
        bool known = false;
        Arc arc;
    };
    std::vector<CanvasRect> grownBoxes;  // the current step's boxes grown by a step
    std::vector<Reach> boxReach;  // of the current step's boxes and connectors
    std::vector<SegmentReach> segmentReach;

    explicit Search(const std::vector<const RegionSpec*>& s) : sorted(s), rays(s) {
        grid.reserve(kElementsPerRegion * s.size());
        corridors.reserve(s.size());
        idClass.reserve(s.size());
        for (const RegionSpec* subject : s) corridors.push_back(corridorOf(*subject));
        // Regions of one id share a number (the first such region's place), so the walk
        // tells another topic's corridor from its own by comparing numbers.
        std::unordered_map<Uuid, int> first;
        first.reserve(s.size());
        for (const RegionSpec* subject : s)
            idClass.push_back(first.emplace(subject->id, static_cast<int>(idClass.size())).first->second);
    }

    /// The id number of the region with `subject`'s id placed `self`-th; −1 when that
    /// is not the region it names.
    int idClassOf(int self, const RegionSpec& subject) const {
        return sorted[static_cast<std::size_t>(self)]->id == subject.id ? idClass[static_cast<std::size_t>(self)] : -1;
    }
    bool sameTopic(int slot, int selfClass, const Uuid& id) const {
        const auto other = static_cast<std::size_t>(rays.subject(slot));
        return selfClass >= 0 ? idClass[other] == selfClass : sorted[other]->id == id;
    }

    /// What a failing step met, for `addCover`: a ray corridor or a spoke (by region
    /// index), or a placed box or connector (by index in the grid).
    enum class Obstacle { none, corridor, spoke, placed };
    /// The result of the exact tests at one step: clear, or the furthest distance up to
    /// which the failing pair surely keeps failing (the step itself when unknown), and
    /// what the step met.
    struct Verdict {
        bool clear = true;
        double failsUpTo = -kInf;
        Obstacle obstacle = Obstacle::none;
        int obstacleIndex = -1;
    };

    static void noteObstacle(Verdict& v, Obstacle kind, int index) {
        v.obstacle = kind;
        v.obstacleIndex = index;
    }

    /// The distances at which each of the region's boxes and connectors surely meets the
    /// obstacle the verdict names, appended to `out`. The obstacle stays where it is for
    /// the whole walk of the region, so these hold at every step of it, and any step
    /// inside one of them fails the exact tests: the walk need not test it.
    void addCover(const RegionSpec& subject, Point dir, const Verdict& v, std::vector<Interval>& out) const {
        const Point back{-dir.x, -dir.y};
        auto againstSegment = [&](const Segment& other) {
            for (const auto& b : subject.boxes)
                out.push_back(segmentMeetsRect(other, shrunk(b.grown(kSegmentClearance), kSkipMargin), back));
            for (const auto& g : subject.segments) out.push_back(segmentsCrossSurely(g, other, dir));
        };
        switch (v.obstacle) {
            case Obstacle::none:
                return;
            case Obstacle::corridor:
                againstSegment(corridors[static_cast<std::size_t>(v.obstacleIndex)]);
                return;
            case Obstacle::spoke:
                againstSegment(spokes[static_cast<std::size_t>(v.obstacleIndex)]);
                return;
            case Obstacle::placed: {
                const auto& e = grid.element(v.obstacleIndex);
                if (!e.isBox) {
                    againstSegment(e.segment);
                    return;
                }
                // Overlaps are open at both ends: kept a margin inside them.
                for (const auto& b : subject.boxes) out.push_back(rectsOverlap(b.grown(kStep - kSkipMargin), e.box, dir));
                for (const auto& g : subject.segments)
                    out.push_back(segmentMeetsRect(g, shrunk(e.box.grown(kSegmentClearance), kSkipMargin), dir));
                return;
            }
        }
    }

    static void noteFailure(Verdict& v, double d, const Interval& surely) {
        v.clear = false;
        if (surely.lo <= d + 1e-9 && surely.hi >= d) v.failsUpTo = std::max(v.failsUpTo, surely.hi);
    }

    /// Steps 2 to 5 of the walk at distance d along `dir`, for region `self`.
    Verdict test(const RegionSpec& subject, int selfClass, double d, Point dir) {
        Verdict v;
        const Point offset{dir.x * d, dir.y * d};
        const Point back{-dir.x, -dir.y};
        boxes.clear();
        segments.clear();
        double minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
        for (const auto& b : subject.boxes) {
            boxes.push_back(b.offsetBy(offset.x, offset.y));
            if (insideCentralDisc(boxes.back())) {
                const double gap = distanceFromOrigin(boxes.back());
                // The box moves one point per point of the walk, so it stays inside the
                // disc for at least the rest of the gap.
                v.clear = false;
                v.failsUpTo = d + (kCentralDisc - gap) * (1 - 1e-9);
                return v;
            }
            minX = std::min(minX, boxes.back().minX());
            minY = std::min(minY, boxes.back().minY());
            maxX = std::max(maxX, boxes.back().maxX());
            maxY = std::max(maxY, boxes.back().maxY());
        }
        for (const auto& g : subject.segments) {
            segments.push_back(moved(g, offset));
            const Segment& s = segments.back();
            minX = std::min({minX, s.a.x, s.b.x});
            minY = std::min({minY, s.a.y, s.b.y});
            maxX = std::max({maxX, s.a.x, s.b.x});
            maxY = std::max({maxY, s.a.y, s.b.y});
        }
        const Uuid& id = subject.id;

        // What the corridor and spoke tests both need of each box and connector, worked
        // out at most once a step and only when a test gets that far: how near it comes
        // to the centre (the box grown by the connector clearance), its arc of
        // directions and the first ray at or after its own direction.
        boxReach.assign(boxes.size(), Reach{});
        segmentReach.assign(segments.size(), SegmentReach{});
        auto boxNear = [&](std::size_t i) {
            Reach& r = boxReach[i];
            if (!r.nearKnown) {
                r.near = distanceFromOrigin(boxes[i].grown(kSegmentClearance));
                r.nearKnown = true;
            }
            return r.near;
        };
        auto segmentNear = [&](std::size_t i) {
            SegmentReach& r = segmentReach[i];
            if (!r.nearKnown) {
                r.near = distanceFromOrigin(segments[i]);
                r.nearKnown = true;
            }
            return r.near;
        };
        auto boxAfter = [&](std::size_t i) {
            Reach& r = boxReach[i];
            if (!r.afterKnown) {
                const CanvasRect& b = boxes[i];
                const Point mid{(b.minX() + b.maxX()) / 2, (b.minY() + b.maxY()) / 2};
                r.after = rays.size() > 0 ? rays.slotAtOrAfter(pseudoAngle(mid.x, mid.y)) : 0;
                r.afterKnown = true;
            }
            return r.after;
        };
        auto boxArc = [&](std::size_t i) -> const Arc& {
            Reach& r = boxReach[i];
            if (!r.arcKnown) {
                r.arc = arcOf(boxes[i].grown(kSegmentClearance));
                r.arcKnown = true;
            }
            return r.arc;
        };
        auto segmentArc = [&](std::size_t i) -> const Arc& {
            SegmentReach& r = segmentReach[i];
            if (!r.known) {
                r.arc = arcOf(segments[i]);
                r.known = true;
            }
            return r.arc;
        };

        // Ray corridors of the other topics, unless the whole step (its bounds grown by
        // the clearance, which hold every box's and connector's reach) lies beyond them.
        const bool pastCorridors =
            distanceFromOrigin(CanvasRect::fromEdges(minX, minY, maxX, maxY).grown(kSegmentClearance)) > kCorridorEnd + 1e-6;
        for (std::size_t i = 0; i < boxes.size() && !pastCorridors; ++i) {
            if (boxNear(i) > kCorridorEnd + 1e-6) continue;
            auto hits = [&](int slot) {
                if (sameTopic(slot, selfClass, id)) return false;
                const Segment& corridor = corridors[static_cast<std::size_t>(rays.subject(slot))];
                if (!segmentHitsBox(corridor, boxes[i])) return false;
                noteObstacle(v, Obstacle::corridor, rays.subject(slot));
                noteFailure(v, d, segmentMeetsRect(corridor, shrunk(subject.boxes[i].grown(kSegmentClearance), kSkipMargin), back));
                return true;
            };
            // The corridors either side of the box's own direction first: a box walking
            // out stays on them longest, so the walk skips furthest past them.
            const int after = boxAfter(i);
            for (int slot : {after, after - 1})
                if (rays.size() > 0) hits((slot + rays.size()) % rays.size());
            if (!v.clear) return v;
            rays.forEachRay(boxArc(i), hits);
            if (!v.clear) return v;
        }
        for (std::size_t i = 0; i < segments.size() && !pastCorridors; ++i) {
            if (segmentNear(i) > kCorridorEnd + 1e-6) continue;
            rays.forEachRay(segmentArc(i), [&](int slot) {
                if (sameTopic(slot, selfClass, id)) return false;
                const Segment& corridor = corridors[static_cast<std::size_t>(rays.subject(slot))];
                if (!segmentsCross(corridor, segments[i])) return false;
                noteObstacle(v, Obstacle::corridor, rays.subject(slot));
                noteFailure(v, d, segmentsCrossSurely(subject.segments[i], corridor, dir));
                return true;
            });
            if (!v.clear) return v;
        }

        // Spokes of the placed regions.
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const double near = boxNear(i) - 1e-6;
            // No spoke reaches this far out: none can touch the box.
            if (rays.longestSpoke() < near) continue;
            auto hits = [&](int slot) {
                const Segment spoke = spokeOf(slot);
                if (!segmentHitsBox(spoke, boxes[i])) return false;
                noteObstacle(v, Obstacle::spoke, rays.subject(slot));
                noteFailure(v, d, segmentMeetsRect(spoke, shrunk(subject.boxes[i].grown(kSegmentClearance), kSkipMargin), back));
                return true;
            };
            // As with the corridors: the spokes either side of the box's direction first.
            const int after = boxAfter(i);
            for (int slot : {after, after - 1}) {
                const int k = (slot + rays.size()) % rays.size();
                if (rays.spokeLength(k) >= near) hits(k);
            }
            if (!v.clear) return v;
            rays.forEachSpoke(boxArc(i), near, hits);
            if (!v.clear) return v;
        }
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const double near = segmentNear(i) - 1e-6;
            if (rays.longestSpoke() < near) continue;
            rays.forEachSpoke(segmentArc(i), near, [&](int slot) {
                const Segment spoke = spokeOf(slot);
                if (!segmentsCross(segments[i], spoke)) return false;
                noteObstacle(v, Obstacle::spoke, rays.subject(slot));
                noteFailure(v, d, segmentsCrossSurely(subject.segments[i], spoke, dir));
                return true;
            });
            if (!v.clear) return v;
        }

        // Boxes and connectors of the placed regions.
        const CanvasRect area = CanvasRect::fromEdges(minX, minY, maxX, maxY).grown(kStep + 1.0);
        grownBoxes.clear();
        for (const auto& b : boxes) grownBoxes.push_back(b.grown(kStep));
        grid.forEachNear(area, [&](int index) {
            const auto& e = grid.element(index);
            noteObstacle(v, Obstacle::placed, index);
            // Nothing of the step comes within reach of an element outside the area (the
            // step's bounds grown by more than any clearance): pass it over.
            if (e.isBox) {
                if (!area.overlaps(e.box)) return false;
                for (std::size_t i = 0; i < boxes.size(); ++i)
                    if (grownBoxes[i].overlaps(e.box)) {
                        noteFailure(v, d, rectsOverlap(subject.boxes[i].grown(kStep), e.box, dir));
                        return true;
                    }
                for (std::size_t i = 0; i < segments.size(); ++i)
                    if (segmentHitsBox(segments[i], e.box)) {
                        noteFailure(v, d, segmentMeetsRect(subject.segments[i], shrunk(e.box.grown(kSegmentClearance), kSkipMargin), dir));
                        return true;
                    }
                return false;
            }
            if (std::max(e.segment.a.x, e.segment.b.x) < area.minX() || std::min(e.segment.a.x, e.segment.b.x) > area.maxX() ||
                std::max(e.segment.a.y, e.segment.b.y) < area.minY() || std::min(e.segment.a.y, e.segment.b.y) > area.maxY())
                return false;
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (segmentsCross(segments[i], e.segment)) {
                    noteFailure(v, d, segmentsCrossSurely(subject.segments[i], e.segment, dir));
                    return true;
                }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (segmentHitsBox(e.segment, boxes[i])) {
                    noteFailure(v, d, segmentMeetsRect(e.segment, shrunk(subject.boxes[i].grown(kSegmentClearance), kSkipMargin), back));
                    return true;
                }
            return false;
        });
        return v;
    }

    /// Step 7: whether the spoke to `offset` hits a placed box or crosses a placed
    /// connector. Spokes meet one another only at the centre, which is no crossing.
    bool spokeBlocked(const Segment& spoke, int& lastBlocker) {
        auto blocks = [&](int index) {
            const auto& e = grid.element(index);
            return e.isBox ? segmentHitsBox(spoke, e.box) : segmentsCross(spoke, e.segment);
        };
        if (lastBlocker >= 0 && blocks(lastBlocker)) return true;
        return grid.forEachAlong(spoke, [&](int index) {
            if (!blocks(index)) return false;
            lastBlocker = index;
            return true;
        });
    }

    /// Places region `self` at `offset` with its moved boxes and connectors; its spoke
    /// goes to the ray index.
    void accept(int self, Point offset, const std::vector<CanvasRect>& placedBoxes, const std::vector<Segment>& placedSegments) {
        for (const auto& b : placedBoxes) grid.addBox(b);
        for (const auto& g : placedSegments) grid.addSegment(g);
        rays.setSpoke(self, std::hypot(offset.x, offset.y));
        spokes[static_cast<std::size_t>(self)] = Segment{{0, 0}, offset};
    }

    Segment spokeOf(int slot) const { return spokes[static_cast<std::size_t>(rays.subject(slot))]; }

    static Segment corridorOf(const RegionSpec& subject) {
        const double c = std::cos(subject.angle), s = std::sin(subject.angle);
        return {{kCorridorStart * c, kCorridorStart * s}, {kCorridorEnd * c, kCorridorEnd * s}};
    }

    std::vector<Segment> spokes;
    std::vector<Segment> corridors;  // by region, in sorted order
    std::vector<int> idClass;        // by region, in sorted order
};

}  // namespace

std::vector<std::size_t> placingOrder(const std::vector<Ray>& rays) {
    std::vector<std::size_t> order(rays.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (rays[a].angle < rays[b].angle) return true;
        if (rays[b].angle < rays[a].angle) return false;
        return rays[a].id.bytes() < rays[b].id.bytes();
    });
    return order;
}

struct Packer::State {
    // The search sees every region's id and ray from the start (for the corridors);
    // the boxes and connectors of each arrive with `placeNext`.
    std::vector<RegionSpec> rays;
    std::vector<const RegionSpec*> sorted;
    Search search;
    int next = 0;
    // The current region's covers and the obstacles they are of, kept between regions
    // for their memory.
    std::vector<Interval> covers;
    std::vector<std::pair<Search::Obstacle, int>> covered;

    static std::vector<RegionSpec> raysOf(const std::vector<Ray>& rays) {
        std::vector<RegionSpec> out;
        out.reserve(rays.size());
        for (const Ray& r : rays) out.push_back(RegionSpec{r.id, r.angle, {}, {}, {}});
        return out;
    }
    static std::vector<const RegionSpec*> pointersTo(const std::vector<RegionSpec>& specs) {
        std::vector<const RegionSpec*> out;
        out.reserve(specs.size());
        for (const RegionSpec& s : specs) out.push_back(&s);
        return out;
    }

    explicit State(const std::vector<Ray>& inOrder) : rays(raysOf(inOrder)), sorted(pointersTo(rays)), search(sorted) {
        search.spokes.resize(sorted.size());
    }
};

Packer::Packer(const std::vector<Ray>& raysInPlacingOrder) : state_(std::make_unique<State>(raysInPlacingOrder)) {}
Packer::~Packer() = default;

Point Packer::placeNext(const RegionSpec& subject) {
    Search& search = state_->search;
    const int self = state_->next++;
    const int selfClass = search.idClassOf(self, subject);
    const Point dir{std::cos(subject.angle), std::sin(subject.angle)};
    struct Fallback {
        Point offset;
        std::vector<CanvasRect> boxes;
        std::vector<Segment> segments;
    };
    std::optional<Fallback> fallback;
    int lastBlocker = -1;
    bool done = false;
    Point result;
    auto take = [&](Point offset, const std::vector<CanvasRect>& boxes, const std::vector<Segment>& segments) {
        search.accept(self, offset, boxes, segments);
        result = offset;
        done = true;
    };
    // The distances at which the region surely meets an obstacle it has met at a step:
    // a step inside any of them would fail, so the walk passes over it untested.
    auto& covers = state_->covers;
    auto& covered = state_->covered;
    covers.clear();
    covered.clear();
    for (int k = 0; k < kMaxCandidates && !done;) {
        const double d = kStep * k;
        const auto verdict = search.test(subject, selfClass, d, dir);
        if (!verdict.clear) {
            double reach = std::max(d, verdict.failsUpTo);
            // A corridor ends 610 points out, where the walk's first steps are: its
            // cover seldom reaches a step the failing pair's own skip does not.
            if (verdict.obstacle != Search::Obstacle::none && verdict.obstacle != Search::Obstacle::corridor) {
                const std::pair<Search::Obstacle, int> which{verdict.obstacle, verdict.obstacleIndex};
                if (std::find(covered.begin(), covered.end(), which) == covered.end()) {
                    covered.push_back(which);
                    search.addCover(subject, dir, verdict, covers);
                }
            }
            // From the step after `reach`, while a cover holds that step, on to its end.
            for (;;) {
                const double nextStep = kStep * (std::floor(reach / kStep) + 1);
                if (nextStep >= kStep * kMaxCandidates) break;
                double further = reach;
                for (const Interval& c : covers)
                    if (c.lo <= nextStep && c.hi >= nextStep) further = std::max(further, c.hi);
                if (!(further > reach)) break;
                reach = further;
            }
            int next = k + 1;
            if (reach > d) {
                const double jump = std::floor(reach / kStep) + 1;
                if (jump > next) next = static_cast<int>(std::min<double>(jump, kMaxCandidates));
            }
            k = next;
            continue;
        }
        const Point offset{dir.x * d, dir.y * d};
        const Segment spoke{{0, 0}, offset};
        if (!search.spokeBlocked(spoke, lastBlocker)) {
            take(offset, search.boxes, search.segments);
        } else if (!fallback) {
            fallback = Fallback{offset, search.boxes, search.segments};
        } else if (d - std::hypot(fallback->offset.x, fallback->offset.y) > kFallbackSlack) {
            take(fallback->offset, fallback->boxes, fallback->segments);
        }
        ++k;
    }
    if (done) return result;
    if (fallback) {
        take(fallback->offset, fallback->boxes, fallback->segments);
        return result;
    }
    const double far = kStep * kMaxCandidates;
    const Point offset{dir.x * far, dir.y * far};
    std::vector<CanvasRect> boxes;
    for (const auto& b : subject.boxes) boxes.push_back(b.offsetBy(offset.x, offset.y));
    std::vector<Segment> segments;
    for (const auto& g : subject.segments) segments.push_back(moved(g, offset));
    take(offset, boxes, segments);
    return result;
}

std::unordered_map<Uuid, Point> place(const std::vector<RegionSpec>& specs) {
    std::vector<Ray> rays;
    rays.reserve(specs.size());
    for (const auto& s : specs) rays.push_back({s.id, s.angle});
    const auto order = placingOrder(rays);
    std::vector<Ray> sortedRays;
    sortedRays.reserve(order.size());
    for (std::size_t i : order) sortedRays.push_back(rays[i]);
    Packer packer(sortedRays);
    std::unordered_map<Uuid, Point> result;
    for (std::size_t i : order) result[specs[i].id] = packer.placeNext(specs[i]);
    return result;
}

}  // namespace ombrel::RegionPacking
