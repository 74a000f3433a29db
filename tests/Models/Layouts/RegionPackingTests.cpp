#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "Models/Layouts/RegionPacking.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

using namespace ombrel;
using namespace ombrel::testing;
using RegionPacking::RegionSpec;
using RegionPacking::Segment;

namespace {
RegionSpec topicBoxAlone(int n, double angle) {
    const CanvasRect box{-70, -19, 140, 38};
    return RegionSpec{idOf(n), angle, box, {box}, {}};
}
}  // namespace

TEST(RegionPacking, FansWithoutRootsAreTheTopicBox) {
    EXPECT_DOUBLE_EQ(RegionPacking::naturalFanRadius({}, 0.3, 1.0), 250.0);
    const auto fan = RegionPacking::localFan({}, 0.3, 250, 1.0);
    EXPECT_TRUE(fan.positions.empty());
    EXPECT_TRUE(fan.segments.empty());
    ASSERT_EQ(fan.boxes.size(), 1u);
    EXPECT_EQ(fan.boxes[0], (CanvasRect{-70, -19, 140, 38}));
    EXPECT_EQ(fan.region, (CanvasRect{-70, -19, 140, 38}));
}

TEST(RegionPacking, PlacesRegionsAtTheWorkedOffsets) {
    EXPECT_TRUE(RegionPacking::place({}).empty());
    struct Case {
        std::vector<RegionSpec> specs;
        std::vector<std::pair<int, Point>> expected;
    };
    const std::vector<Case> cases{
        {{topicBoxAlone(1, -kLayoutPi / 2)}, {{1, {0, -144}}}},
        {{topicBoxAlone(1, 0)}, {{1, {192, 0}}}},
        {{topicBoxAlone(1, 0), topicBoxAlone(2, kLayoutPi)}, {{1, {192, 0}}, {2, {-192, 0}}}},
        // Same ray: the first clears the other's corridor; the second takes its
        // fallback once the search is 512 points past it.
        {{topicBoxAlone(2, 0), topicBoxAlone(1, 0)}, {{1, {704, 0}}, {2, {864, 0}}}},
    };
    for (const auto& c : cases) {
        const auto offsets = RegionPacking::place(c.specs);
        ASSERT_EQ(offsets.size(), c.expected.size());
        for (const auto& [n, p] : c.expected) {
            EXPECT_NEAR(offsets.at(idOf(n)).x, p.x, 1e-6) << n;
            EXPECT_NEAR(offsets.at(idOf(n)).y, p.y, 1e-6) << n;
        }
    }
}

TEST(RegionPacking, SegmentTests) {
    struct Case {
        Segment p, q;
        bool cross;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, true},
        {{{0, 0}, {10, 10}}, {{10, 10}, {20, 0}}, false},  // shared end
        {{{0, 0}, {10, 0}}, {{5, 0}, {15, 0}}, false},     // collinear
        {{{0, 0}, {10, 0}}, {{5, 0}, {5, 10}}, false},     // touching
        {{{0, 0}, {1, 1}}, {{5, 5}, {6, 0}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(RegionPacking::segmentsCross(c.p, c.q), c.cross);
    const CanvasRect box{0, 0, 100, 100};
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{10, 10}, {20, 20}}, box));   // inside
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{-50, 50}, {150, 50}}, box));  // through
    EXPECT_TRUE(RegionPacking::segmentHitsBox({{-50, -5}, {150, -5}}, box));  // within 8 points
    EXPECT_FALSE(RegionPacking::segmentHitsBox({{-50, -20}, {150, -20}}, box));
}

TEST(RegionPacking, SegmentHitsBoxAsItsPlainDefinitionOnEdgesCornersAndLines) {
    // On a coarse grid segments often touch the grown box's corners, run along its edges
    // or end on them: the cases where a shortcut could part from the plain test.
    auto plainHit = [](const Segment& s, const CanvasRect& box) {
        const CanvasRect r = box.grown(RegionPacking::kSegmentClearance);
        if (!(r.minX() <= std::max(s.a.x, s.b.x) && std::min(s.a.x, s.b.x) <= r.maxX() &&
              r.minY() <= std::max(s.a.y, s.b.y) && std::min(s.a.y, s.b.y) <= r.maxY()))
            return false;
        if (r.contains(s.a) || r.contains(s.b)) return true;
        const Point c[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
        for (int i = 0; i < 4; ++i)
            if (RegionPacking::segmentsCross(s, {c[i], c[(i + 1) % 4]})) return true;
        return false;
    };
    const CanvasRect boxes[] = {{0, 0, 16, 16}, {-24, 8, 40, 8}, {0.5, -3.25, 7.75, 30}};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grid(-5, 5);
    int hits = 0, misses = 0;
    for (const CanvasRect& box : boxes)
        for (int n = 0; n < 20000; ++n) {
            const Segment s{{grid(random) * 8.0, grid(random) * 8.0}, {grid(random) * 8.0, grid(random) * 8.0}};
            const bool expected = plainHit(s, box);
            ASSERT_EQ(RegionPacking::segmentHitsBox(s, box), expected)
                << "(" << s.a.x << ", " << s.a.y << ") to (" << s.b.x << ", " << s.b.y << ")";
            (expected ? hits : misses)++;
        }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

namespace {

/// The plain walk of every step with every test against everything: slow, obviously
/// right, and the yardstick of the indexed search.
std::unordered_map<Uuid, Point> placeByPlainWalk(const std::vector<RegionSpec>& specs) {
    std::vector<const RegionSpec*> sorted;
    for (const auto& s : specs) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const RegionSpec* a, const RegionSpec* b) {
        if (a->angle != b->angle) return a->angle < b->angle;
        return a->id.bytes() < b->id.bytes();
    });
    struct Placed {
        std::vector<CanvasRect> boxes;
        std::vector<Segment> segments;
    };
    std::vector<Placed> placed;
    std::unordered_map<Uuid, Point> result;
    auto distance = [](const CanvasRect& b) {
        const double dx = b.minX() > 0 ? b.minX() : std::max(0.0, -b.maxX());
        const double dy = b.minY() > 0 ? b.minY() : std::max(0.0, -b.maxY());
        return std::hypot(dx, dy);
    };
    for (const RegionSpec* subject : sorted) {
        const double c = std::cos(subject->angle), s = std::sin(subject->angle);
        std::optional<std::pair<Point, Placed>> fallback;
        bool done = false;
        for (int k = 0; k < 4096 && !done; ++k) {
            const double d = 16.0 * k;
            const Point off{c * d, s * d};
            Placed here;
            for (const auto& b : subject->boxes) here.boxes.push_back(b.offsetBy(off.x, off.y));
            for (const auto& g : subject->segments)
                here.segments.push_back({{g.a.x + off.x, g.a.y + off.y}, {g.b.x + off.x, g.b.y + off.y}});
            bool fail = false;
            for (const auto& b : here.boxes) fail = fail || distance(b) < 110;
            for (const RegionSpec* other : sorted) {
                if (fail || other->id == subject->id) continue;
                const double oc = std::cos(other->angle), os = std::sin(other->angle);
                const Segment corridor{{110 * oc, 110 * os}, {610 * oc, 610 * os}};
                for (const auto& b : here.boxes) fail = fail || RegionPacking::segmentHitsBox(corridor, b);
                for (const auto& g : here.segments) fail = fail || RegionPacking::segmentsCross(corridor, g);
            }
            for (const auto& p : placed)
                fail = fail || RegionPacking::collide(here.boxes, here.segments, p.boxes, p.segments);
            if (fail) continue;
            const Segment spoke{{0, 0}, off};
            here.segments.push_back(spoke);
            if (!fallback) fallback = {off, here};
            bool blocked = false;
            for (const auto& p : placed) {
                for (const auto& b : p.boxes) blocked = blocked || RegionPacking::segmentHitsBox(spoke, b);
                for (const auto& g : p.segments) blocked = blocked || RegionPacking::segmentsCross(spoke, g);
            }
            if (!blocked) {
                placed.push_back(here);
                result[subject->id] = off;
                done = true;
            } else if (d - std::hypot(fallback->first.x, fallback->first.y) > 512) {
                placed.push_back(fallback->second);
                result[subject->id] = fallback->first;
                done = true;
            }
        }
        if (done) continue;
        if (fallback) {
            placed.push_back(fallback->second);
            result[subject->id] = fallback->first;
            continue;
        }
        const Point off{c * 65536, s * 65536};
        Placed far;
        for (const auto& b : subject->boxes) far.boxes.push_back(b.offsetBy(off.x, off.y));
        for (const auto& g : subject->segments)
            far.segments.push_back({{g.a.x + off.x, g.a.y + off.y}, {g.b.x + off.x, g.b.y + off.y}});
        far.segments.push_back({{0, 0}, off});
        placed.push_back(far);
        result[subject->id] = off;
    }
    return result;
}

/// A topic's fan of `sites` site nodes in `rows` trees, as the compact layout builds it.
RegionSpec fannedRegion(int n, double angle, double fanWidth, int sites, std::mt19937& random) {
    std::vector<WedgeLayout::Node> roots;
    for (int i = 0; i < sites; ++i) {
        WedgeLayout::Node node{Uuid::random(), 140, 110, {}, false};
        if (!roots.empty() && random() % 3 == 0)
            roots.back().children.push_back(node);
        else
            roots.push_back(node);
    }
    const double rho = RegionPacking::naturalFanRadius(roots, angle, fanWidth);
    auto fan = RegionPacking::localFan(roots, angle, rho, fanWidth);
    return RegionSpec{idOf(n), angle, fan.region, std::move(fan.boxes), std::move(fan.segments)};
}

}  // namespace

TEST(RegionPacking, IndexedSearchPlacesLikeThePlainWalk) {
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        const int topics = 2 + round * 3;
        std::vector<RegionSpec> specs;
        for (int t = 0; t < topics; ++t) {
            // Some rounds crowd their rays into a narrow fan (regions pile up behind one
            // another and take fallbacks); in some rays repeat and lie on the axes,
            // where boxes and rays line up.
            const double angle = round % 4 == 3   ? (t % 4) * kLayoutPi / 2
                                 : round % 4 == 1 ? std::uniform_real_distribution<double>(0.0, 0.3)(random)
                                                  : std::uniform_real_distribution<double>(-kLayoutPi, kLayoutPi)(random);
            const int sites = static_cast<int>(random() % 7);
            specs.push_back(sites == 0 ? topicBoxAlone(t + 1, angle) : fannedRegion(t + 1, angle, 0.9 + 0.1 * (t % 10), sites, random));
        }
        // Some rounds list a topic twice, once more on another ray: the two regions of
        // one id pass through each other's corridors.
        if (round % 4 == 2) {
            RegionSpec again = specs[1];
            again.angle = std::remainder(again.angle + 0.4, 2 * kLayoutPi);
            specs.push_back(again);
        }
        const auto fast = RegionPacking::place(specs);
        const auto plain = placeByPlainWalk(specs);
        ASSERT_EQ(fast.size(), plain.size());
        for (const auto& [id, p] : plain) {
            EXPECT_NEAR(fast.at(id).x, p.x, 1e-9) << "round " << round;
            EXPECT_NEAR(fast.at(id).y, p.y, 1e-9) << "round " << round;
        }
    }
}

TEST(RegionPacking, IndexedSearchPlacesACrowdedMapLikeThePlainWalk) {
    // Many topics all round the circle, as a big map has them: every region crosses
    // dozens of corridors and spokes on its way out, and the search's skips are at work.
    std::mt19937 random(3);
    std::vector<RegionSpec> specs;
    for (int t = 0; t < 120; ++t) {
        const double angle = std::remainder(t * 2.399963, 2 * kLayoutPi);
        const int sites = 1 + static_cast<int>(random() % 5);
        specs.push_back(fannedRegion(t + 1, angle, 0.9 + 0.1 * (t % 10), sites, random));
    }
    const auto fast = RegionPacking::place(specs);
    const auto plain = placeByPlainWalk(specs);
    ASSERT_EQ(fast.size(), plain.size());
    for (const auto& [id, p] : plain) {
        EXPECT_EQ(fast.at(id).x, p.x);
        EXPECT_EQ(fast.at(id).y, p.y);
    }
}

namespace {

/// A topic box with a row of small boxes out in front of it, each further to the side of
/// lower angles and joined to the topic by a connector: across a line just to that side
/// of its ray, one box or connector after another, the further out the further aside.
RegionSpec rowAside(int n, double angle, int count) {
    const Point along{std::cos(angle), std::sin(angle)}, aside{std::sin(angle), -std::cos(angle)};
    RegionSpec region{idOf(n), angle, {-70, -19, 140, 38}, {{-70, -19, 140, 38}}, {}};
    for (int j = 1; j <= count; ++j) {
        const Point c{120 * along.x + 35 * j * aside.x, 120 * along.y + 35 * j * aside.y};
        region.boxes.push_back({c.x - 20, c.y - 10, 40, 20});
        region.segments.push_back({{0, 0}, c});
        region.rect = region.rect.united(region.boxes.back());
    }
    return region;
}

}  // namespace

TEST(RegionPacking, RegionsPiledOutToTheWalksLimitArePlacedLikeThePlainWalk) {
    // The first region reaches far out with one long connector along its ray; the next
    // ones, on rays a thousandth of a radian apart, lie across it (and across the spokes
    // of those placed before them) at every step of their walk, one box or connector after
    // another, and end at the walk's limit; one more, on a ray well apart, is placed by
    // the walk.
    RegionSpec reach = topicBoxAlone(1, 0.3);
    reach.segments.push_back({{0, 0}, {70000 * std::cos(0.3), 70000 * std::sin(0.3)}});
    std::vector<RegionSpec> specs{reach};
    for (int t = 1; t <= 4; ++t) specs.push_back(rowAside(t + 1, 0.3 + 0.001 * t, 3 + t));
    specs.push_back(rowAside(6, 1.4, 4));
    const auto fast = RegionPacking::place(specs);
    const auto plain = placeByPlainWalk(specs);
    ASSERT_EQ(fast.size(), plain.size());
    int atTheLimit = 0;
    for (const auto& [id, p] : plain) {
        EXPECT_EQ(fast.at(id).x, p.x);
        EXPECT_EQ(fast.at(id).y, p.y);
        atTheLimit += std::hypot(p.x, p.y) > 65535;
    }
    EXPECT_EQ(atTheLimit, 4);  // the four after the long connector
}

namespace {

/// The fan radius worked out the plain way: every probe measures every root's demand.
double plainFanRadius(const std::vector<WedgeLayout::Node>& roots, double ray, double fanWidth) {
    if (roots.empty()) return 250.0;
    const double side = RegionPacking::topicReservationSide(roots, ray, fanWidth);
    const double rsq = (side / 2.0) * std::abs(std::cos(ray)) + (side / 2.0) * std::abs(std::sin(ray));
    double maxR = 0.0;
    for (const auto& r : roots) maxR = std::max(maxR, WedgeLayout::radialExtent(r.width, r.height, ray));
    auto fits = [&](double radius) {
        double total = 0.0;
        for (const auto& root : roots)
            total += std::min(WedgeLayout::composedDemand(root, radius + rsq + maxR + 22.0, ray), 1.35);
        return total <= fanWidth;
    };
    if (fits(250.0)) return 250.0;
    if (!fits(500.0)) return 500.0;
    double lo = 250.0, hi = 500.0;
    for (int i = 0; i < 10; ++i) {
        const double mid = (lo + hi) / 2.0;
        (fits(mid) ? hi : lo) = mid;
    }
    return hi;
}

/// Whether the roots' demand floors alone are over the width at the probe of `radius`.
bool floorsOverWidth(const std::vector<WedgeLayout::Node>& roots, double ray, double fanWidth, double radius) {
    const double side = RegionPacking::topicReservationSide(roots, ray, fanWidth);
    const double rsq = (side / 2.0) * std::abs(std::cos(ray)) + (side / 2.0) * std::abs(std::sin(ray));
    double maxR = 0.0;
    for (const auto& r : roots) maxR = std::max(maxR, WedgeLayout::radialExtent(r.width, r.height, ray));
    double floors = 0.0;
    for (const auto& root : roots) floors += std::min(WedgeLayout::demandFloor(root, radius + rsq + maxR + 22.0, ray), 1.35);
    return floors > fanWidth;
}

}  // namespace

TEST(RegionPacking, FanRadiusIsThePlainBisectionWhetherTheFloorsDecideAProbeOrNot) {
    // Topics of site nodes (every third under the one before, as in a topic's trees) on
    // fans from the narrowest to the widest: where the floors are over the width at both
    // ends the radius is the farthest without a refinement pass; where they are not (a
    // topic that fits, or a bisection whose probes come close to the width) every probe
    // is measured in full; in between, some probes are settled by floors and others not.
    struct FanCase {
        int sites;
        double fanWidth;
        double ray;
        bool floorsSettleTheNearestProbe;   // the 250-point one
        bool floorsSettleTheFarthestProbe;  // the 500-point one
    };
    const FanCase cases[] = {
        // Floors over the width at both ends: the farthest radius, no probe measured.
        {5, 0.9, 0.7, true, true},
        {6, 0.9, kLayoutPi / 2, true, true},
        {5, 0.9, 4.0, true, true},
        // The nearest radius fits: measured in full.
        {1, 0.9, 0.0, false, false},
        {4, 1.4, 0.7, false, false},
        // Bisections whose every probe is measured.
        {4, 0.9, 0.3, false, false},
        {5, 0.9, 0.0, false, false},
        // Bisections that start on a probe the floors settle.
        {5, 0.9, 0.3, true, false},
        {4, 0.9, 1.1, true, false},
        {12, 2.4, 0.7, true, false},
        // The farthest radius again, but only the measured probe says so.
        {8, 0.9, 0.0, true, false},
    };
    for (const FanCase& c : cases) {
        std::vector<WedgeLayout::Node> roots;
        for (int i = 0; i < c.sites; ++i) {
            WedgeLayout::Node node{idOf(i + 1), 140, i % 2 ? 38.0 : 110.0, {}, false};
            if (i % 3 == 2)
                roots.back().children.push_back(node);
            else
                roots.push_back(node);
        }
        SCOPED_TRACE(::testing::Message() << c.sites << " sites, width " << c.fanWidth << ", ray " << c.ray);
        EXPECT_EQ(floorsOverWidth(roots, c.ray, c.fanWidth, 250.0), c.floorsSettleTheNearestProbe);
        EXPECT_EQ(floorsOverWidth(roots, c.ray, c.fanWidth, 500.0), c.floorsSettleTheFarthestProbe);
        EXPECT_EQ(RegionPacking::naturalFanRadius(roots, c.ray, c.fanWidth), plainFanRadius(roots, c.ray, c.fanWidth));
    }
}
