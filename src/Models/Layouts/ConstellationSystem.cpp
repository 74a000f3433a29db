/*
 * Spreads a topic's root subtrees around its box at the origin, and packs finished systems as
 * discs around a common centre. layout() raises one shared clearance until the subtrees' angular
 * demands fit a full turn or the steps run out, has allocate() divide the turn into sectors, then
 * lowers the clearance per sector where it can and places that sector's roots. Sizes stay unscaled
 * until the end, when positions, bounding centre and radius are scaled together.
 * GalaxyPacking::place() works from angles and radii alone and settles one disc at a time, never
 * moving an earlier one.
 */
#include "Models/Layouts/ConstellationSystem.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace ConstellationSystem {

namespace {

constexpr double kSystemRay = -kLayoutPi / 2.0;
constexpr double kClearanceGrowth = 1.06;
constexpr int kMaxGrowthSteps = 24;
constexpr int kBisectionSteps = 12;

// A square with the box's diagonal as its side holds the box at any rotation, so the first
// estimate needs no known ray: 30 by 40 becomes 50 by 50.
WedgeLayout::Node circumscribed(const WedgeLayout::Node& n) {
    const double side = std::hypot(n.width, n.height);
    WedgeLayout::Node out{n.id, side, side, {}, false};
    out.children.reserve(n.children.size());
    for (const auto& c : n.children) out.children.push_back(circumscribed(c));
    return out;
}

// Half the box's projection on the ray: a 140 by 38 box reaches 70 sideways, 19 straight up and
// about 63 at 45 degrees.
double extentAlong(const WedgeLayout::Node& n, double m) {
    return std::abs(std::cos(m)) * n.width / 2.0 + std::abs(std::sin(m)) * n.height / 2.0;
}

double cappedDemand(const WedgeLayout::Node& n, double clearance, double m) {
    return std::min(WedgeLayout::composedDemand(n, clearance + extentAlong(n, m) + WedgeLayout::kRingGap, m),
                    WedgeLayout::kContainerCap);
}

std::vector<double> rayDemands(const std::vector<WedgeLayout::Node>& real, const std::vector<WedgeLayout::Node>& squares,
                               double clearance) {
    std::vector<double> demands;
    for (const auto& s : squares)
        demands.push_back(std::min(
            WedgeLayout::composedDemand(s, clearance + s.width / 2.0 + WedgeLayout::kRingGap, kSystemRay),
            WedgeLayout::kContainerCap));
    // A box's demand depends on its ray, and the rays depend on how the demands divide the circle.
    // The squares give a first division, then each pass measures the real boxes on their sector's
    // middle ray. The last pass changes the demands after dividing, so the caller has to allocate
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        const auto sectors = allocate(demands);
        if (sectors.empty()) break;
        double start = kSystemRay - sectors[0].width / 2.0;
        for (const Sector& sector : sectors) {
            const double m = start + sector.width / 2.0;
            for (std::size_t j = sector.begin; j < sector.end; ++j) demands[j] = cappedDemand(real[j], clearance, m);
            start += sector.width;
        }
    }
    return demands;
}

void collect(const WedgeLayout::Node& n, std::unordered_map<Uuid, std::pair<double, double>>& sizes) {
    sizes[n.id] = {n.width, n.height};
    for (const auto& c : n.children) collect(c, sizes);
}

}  // namespace

std::vector<Sector> allocate(const std::vector<double>& demands) {
    std::vector<Sector> sectors;
    const std::size_t n = demands.size();
    if (n == 0) return sectors;
    double total = 0.0;
    double largest = 0.0;
    for (double d : demands) {
        total += d;
        largest = std::max(largest, d);
    }
    if (total <= kLayoutTwoPi) {
        // Leftover angle is shared equally, not in proportion: demands 1 and 2 leave about 3.28,
        // so the sectors become 2.64 and 3.64 and fill the turn.
        const double slack = (kLayoutTwoPi - total) / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) sectors.push_back({i, i + 1, demands[i] + slack});
        return sectors;
    }
    // The split count needs a finite positive largest demand; anything else is one sector.
    std::size_t k = 1;
    if (largest > 0 && std::isfinite(largest)) {
        // Rounding down keeps a sector at least as wide as the largest demand, if that is within a
        // full turn: 2.0 gives 3 sectors of about 2.09.
        const double raw = std::trunc(kLayoutTwoPi / largest);
        k = raw < 1 ? 1 : (raw > static_cast<double>(n) ? n : static_cast<std::size_t>(raw));
    }
    const double w = kLayoutTwoPi / static_cast<double>(k);
    if (k == 1) return {Sector{0, n, kLayoutTwoPi}};
    std::size_t start = 0, closed = 0;
    double cum = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        cum += demands[i - 1];
        const std::size_t after = n - i;
        // Sectors still to fill after the current one. When just that many roots remain, the
        // current one must close or a later one would be empty; before that it closes once the
        // running total reaches its share. Demands 2, 2, 1, 1, 1 over 3 sectors close at 4 (past
        // 2.33) and 5 (past 4.67), giving groups of 2, 1 and 2.
        const std::ptrdiff_t left = static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(closed) - 1;
        bool close = false;
        if (static_cast<std::ptrdiff_t>(after) < left)
            close = false;
        else if (static_cast<std::ptrdiff_t>(after) == left)
            close = true;
        else
            close = left >= 1 && cum >= total * static_cast<double>(closed + 1) / static_cast<double>(k);
        if (close) {
            sectors.push_back({start, i, w});
            start = i;
            ++closed;
        }
    }
    if (start < n) sectors.push_back({start, n, w});
    return sectors;
}

SystemLayout layout(const std::vector<WedgeLayout::Node>& roots, double scale) {
    SystemLayout out;
    if (roots.empty()) {
        out.boundingRadius = scale * std::hypot(70.0, 19.0);
        return out;
    }
    std::vector<WedgeLayout::Node> squares;
    double M = 0.0;
    for (const auto& r : roots) {
        squares.push_back(circumscribed(r));
        M = std::max(M, squares.back().width / 2.0);
    }
    // Boxes cannot overlap in any direction once their centres are the diagonal of their summed
    // half sizes apart. Subtracting the square's half side turns that distance into a clearance.
    double c0 = 19.0;
    for (std::size_t i = 0; i < roots.size(); ++i)
        c0 = std::max(c0, std::hypot(roots[i].width / 2.0 + 70.0, roots[i].height / 2.0 + 19.0) - squares[i].width / 2.0);

    std::vector<double> demands = rayDemands(roots, squares, c0);
    double c = c0;
    for (int step = 0; step < kMaxGrowthSteps; ++step) {
        double total = 0.0;
        for (double d : demands) total += d;
        if (total <= kLayoutTwoPi) break;
        // The growth applies to the largest square's centre distance, not to the clearance alone:
        // 200 becomes 212, so c rises by 12.
        c = (M + c + WedgeLayout::kRingGap) * kClearanceGrowth - M - WedgeLayout::kRingGap;
        demands = rayDemands(roots, squares, c);
    }

    const auto sectors = allocate(demands);
    // Centres the first sector on straight up; two half-turn sectors would point up and down.
    double start = kSystemRay - sectors[0].width / 2.0;
    for (const Sector& sector : sectors) {
        const double m = start + sector.width / 2.0;
        auto S = [&](double x) {
            double sum = 0.0;
            for (std::size_t j = sector.begin; j < sector.end; ++j) sum += cappedDemand(roots[j], x, m);
            return sum;
        };
        double r = c0;
        if (c > c0) {
            if (S(c) > sector.width) {
                r = c;
            } else if (S(c0) <= sector.width) {
                r = c0;
            } else {
                // lo does not fit and hi does, throughout, so ending on hi keeps the fit. Twelve
                // halvings narrow the range to 1/4096.
                double lo = c0, hi = c;
                for (int i = 0; i < kBisectionSteps; ++i) {
                    const double mid = (lo + hi) / 2.0;
                    if (S(mid) <= sector.width)
                        hi = mid;
                    else
                        lo = mid;
                }
                r = hi;
            }
        }
        // Solves extentAlong(anchor, m) = r for a square: the side is 2r straight up and about
        // 1.41r at 45 degrees.
        const double side = 2.0 * r / (std::abs(std::cos(m)) + std::abs(std::sin(m)));
        // The anchor only measures; the placement never writes its id.
        WedgeLayout::Node anchor{Uuid{}, side, side, {}, false};
        std::vector<WedgeLayout::Node> members(roots.begin() + static_cast<std::ptrdiff_t>(sector.begin),
                                               roots.begin() + static_cast<std::ptrdiff_t>(sector.end));
        LayoutPositionMap placed;
        WedgeLayout::place(members, anchor, 0.0, m, std::min(sector.width, kLayoutTwoPi), Point{0, 0}, placed);
        for (const auto& [id, p] : placed) out.positions.emplace(id, p);  // earlier sectors keep theirs
        start += sector.width;
    }

    std::unordered_map<Uuid, std::pair<double, double>> sizes;
    for (const auto& r : roots) collect(r, sizes);
    // The topic box has no entry in positions, so the bounds start from it.
    double minX = -70, maxX = 70, minY = -19, maxY = 19;
    auto sizeOf = [&](const Uuid& id) {
        auto it = sizes.find(id);
        return it == sizes.end() ? std::pair<double, double>{0, 0} : it->second;
    };
    for (const auto& [id, p] : out.positions) {
        const auto [w, h] = sizeOf(id);
        minX = std::min(minX, p.x - w / 2);
        maxX = std::max(maxX, p.x + w / 2);
        minY = std::min(minY, p.y - h / 2);
        maxY = std::max(maxY, p.y + h / 2);
    }
    const Point center{(minX + maxX) / 2.0, (minY + maxY) / 2.0};
    // Distance to the topic box's farthest corner: with the centre at (0, -50) it is hypot(70,
    // 69), about 98.3.
    double R = std::hypot(std::abs(center.x) + 70.0, std::abs(center.y) + 19.0);
    for (const auto& [id, p] : out.positions) {
        const auto [w, h] = sizeOf(id);
        R = std::max(R, std::hypot(std::abs(p.x - center.x) + w / 2, std::abs(p.y - center.y) + h / 2));
    }
    for (auto& [id, p] : out.positions) p = Point{p.x * scale, p.y * scale};
    out.boundingCenter = Point{center.x * scale, center.y * scale};
    out.boundingRadius = R * scale;
    return out;
}

}  // namespace ConstellationSystem

namespace GalaxyPacking {

namespace {
constexpr double kStep = 16.0;
constexpr double kGap = 12.0;
constexpr int kMaxCandidates = 4096;
}  // namespace

std::unordered_map<Uuid, Point> place(const std::vector<SystemSpec>& systems, double innerClearance) {
    std::vector<const SystemSpec*> sorted;
    for (const auto& s : systems) sorted.push_back(&s);
    // Earlier discs get the inner places, so ties on angle fall back to the id to keep the result
    // independent of input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SystemSpec* a, const SystemSpec* b) {
        if (a->angle < b->angle) return true;
        if (b->angle < a->angle) return false;
        return a->id.bytes() < b->id.bytes();
    });
    std::vector<std::pair<const SystemSpec*, Point>> placed;
    for (const SystemSpec* subject : sorted) {
        const double c = std::cos(subject->angle), s = std::sin(subject->angle);
        double d = innerClearance + subject->radius;
        bool accepted = false;
        for (int k = 0; k < kMaxCandidates && !accepted; ++k) {
            const Point candidate{d * c, d * s};
            accepted = std::all_of(placed.begin(), placed.end(), [&](const auto& other) {
                return std::hypot(candidate.x - other.second.x, candidate.y - other.second.y) >=
                       subject->radius + other.first->radius + kGap;
            });
            if (!accepted) d += kStep;
        }
        // The distance after 4096 rejected steps, 65536 beyond the first candidate, is taken as it
        // is.
        if (!accepted) d = innerClearance + subject->radius + kStep * kMaxCandidates;
        placed.emplace_back(subject, Point{d * c, d * s});
    }
    std::unordered_map<Uuid, Point> result;
    // With a repeated id both discs take up room, but the later one's centre is returned.
    for (const auto& [subject, centre] : placed) result[subject->id] = centre;
    return result;
}

}  // namespace GalaxyPacking

}  // namespace ombrel
