/*
 * Computes the polygons of one map edge: a cubic Bézier centre line, a width that tapers along it,
 * and texture shapes on top. The ribbon functions share the local Ribbon struct, which derives the
 * bend from the seed and is then sampled for point, normal and width at a parameter t. The outline
 * and its accent build that struct from the same scaled widths, sway and seed, which is what makes
 * the texture fit the filled shape. Nothing is kept between calls, so equal input gives equal
 * polygons.
 */
#include "App/Nodes/BranchRibbon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Models/BranchStyle.h"
#include "Models/SiteNode.h"

namespace ombrel {

bool overlayUsesComplement(BranchStyle style) { return style == BranchStyle::stripy || style == BranchStyle::dotty; }

std::uint64_t ribbonSeed(const Uuid& id) { return stableSeed(id); }

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// A count from a quotient, with non-finite or huge values clamped before conversion.
long long countOf(double v, long long lo, long long hi) {
    // Converting a double that long long cannot hold is undefined, so the limits are applied
    // before the cast. NaN fails the test v > 0 and gives lo.
    if (!std::isfinite(v)) return v > 0 ? hi : lo;
    return static_cast<long long>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

// Reads bits 16 to 31 as a number from 0 up to, but not including, 1: the bits 0x8000 give 32768 /
// 65536 = 0.5.
double fraction(std::uint64_t x) { return static_cast<double>((x >> 16) & 0xFFFF) / 65536.0; }

/// The shared centre curve and width profile of one ribbon.
struct Ribbon {
    Point from, to, d;
    double length = 0;
    Point o;
    double startWidth = 0, endWidth = 0, flare = 0;
    std::uint64_t h = 0;

    Ribbon(Point f, Point t, double sw, double ew, double sway, double fl, std::uint64_t seed)
        : from(f), to(t), d{t.x - f.x, t.y - f.y}, startWidth(sw), endWidth(ew), flare(fl), h(seed * kGolden) {
        length = std::hypot(d.x, d.y);
        // Bits 32 to 55 of the hash set the size of the bend, from 0.7 to just under 1.0 of
        // `sway`, and the top bit picks its side. The offset o stands at right angles to the edge:
        // for a trunk of length 100 and sway 0.22 it is 15.4 to 22 long.
        double s = sway * (0.7 + 0.3 * static_cast<double>((h >> 32) & 0xFFFFFF) / 16777216.0);
        if (h >> 63) s = -s;
        o = {-d.y * s, d.x * s};
    }
    // Written as a negated comparison so that a NaN length counts as empty too.
    bool empty() const { return !(length > 0.5) || !finite(from) || !finite(to); }
    // The two inner control points lie on opposite sides of the straight line, +0.4 o here and
    // -0.3 o in p2, which bends the ribbon into a slight S.
    Point p1() const { return {from.x + 0.3 * d.x + 0.4 * o.x, from.y + 0.3 * d.y + 0.4 * o.y}; }
    Point p2() const { return {from.x + 0.7 * d.x - 0.3 * o.x, from.y + 0.7 * d.y - 0.3 * o.y}; }
    Point point(double t) const {
        const double u = 1 - t;
        const Point a = p1(), b = p2();
        return {u * u * u * from.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * to.x,
                u * u * u * from.y + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * to.y};
    }
    Point tangent(double t) const {
        const double u = 1 - t;
        const Point a = p1(), b = p2();
        const Point v{3 * u * u * (a.x - from.x) + 6 * u * t * (b.x - a.x) + 3 * t * t * (to.x - b.x),
                      3 * u * u * (a.y - from.y) + 6 * u * t * (b.y - a.y) + 3 * t * t * (to.y - b.y)};
        const double len = std::hypot(v.x, v.y);
        // Where the derivative vanishes the straight direction stands in. That divides by length,
        // so check empty() before asking for a tangent or normal.
        if (len > 0) return {v.x / len, v.y / len};
        return {d.x / length, d.y / length};
    }
    Point normal(double t) const {
        const Point tt = tangent(t);
        return {-tt.y, tt.x};
    }
    double width(double t) const {
        const double u = std::clamp(t, 0.0, 1.0);
        // With the exponent above 1 the width drops faster near the root than in a straight taper:
        // from 10 to 2, the middle is 2 + 8 · 0.5^1.35, about 5.1 instead of 6.
        return endWidth + (startWidth - endWidth) * std::pow(1 - u, 1.35);
    }
    double halfWidth(double t) const {
        const double u = std::clamp(t, 0.0, 1.0);
        // The flare widens the root and has faded to a factor of 1 at t = 0.16, so no step shows
        // there. At t = 0 a trunk is 1 + 1.2 = 2.2 times its start width.
        const double f = u < 0.16 ? 1 + flare * std::pow(1 - u / 0.16, 2.2) : 1.0;
        return width(t) * f / 2;
    }
};

double swayOf(bool trunk) { return trunk ? 0.22 : 0.15; }
double flareOf(bool trunk) { return trunk ? 1.2 : 0.3; }

}  // namespace

StubEdge stubEdgeFromAngle(double a) {
    if (!std::isfinite(a)) return StubEdge::trailing;
    // fmod keeps the sign of its input, so negative angles are moved up by one turn: -π/2 becomes
    // 270 degrees and gives top.
    double m = std::fmod(a, 2 * kPi);
    if (m < 0) m += 2 * kPi;
    const double d = m * 180.0 / kPi;
    if (d >= 315 || d < 45) return StubEdge::trailing;
    if (d < 135) return StubEdge::bottom;
    if (d < 225) return StubEdge::leading;
    return StubEdge::top;
}

namespace BranchRibbon {

int adaptiveSamples(Point from, Point to, std::optional<BranchStyle> style) {
    // The nine waves of a crinkled edge get a little over ten intervals each (96 / 9), whatever
    // the length.
    if (style == BranchStyle::crinkle) return 96;
    return static_cast<int>(countOf(std::hypot(to.x - from.x, to.y - from.y) / 12.0, 8, 48));
}

std::vector<Point> outline(const RibbonSpec& ribbonShape) {
    const Ribbon r(ribbonShape.from, ribbonShape.to, ribbonShape.startWidth * ribbonShape.widthScale, ribbonShape.endWidth * ribbonShape.widthScale,
                   swayOf(ribbonShape.isTrunk), flareOf(ribbonShape.isTrunk), ribbonShape.seed);
    if (r.empty()) return {};
    const int n = adaptiveSamples(ribbonShape.from, ribbonShape.to, ribbonShape.style);
    const bool crinkle = ribbonShape.style == BranchStyle::crinkle;
    const double phase = 2 * kPi * static_cast<double>((r.h >> 40) & 0xFF) / 255.0;
    std::vector<Point> left, right;
    left.reserve(static_cast<std::size_t>(n) + 1);
    right.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        double hw = r.halfWidth(t);
        // The factor swings between 0.72 and 1.28 and is the same for both edges, so the ribbon
        // swells and narrows instead of shifting sideways. The phase makes the waves start at
        // different places for different seeds.
        if (crinkle) hw *= std::max(1 + 0.28 * std::sin(phase + 2 * kPi * 9 * t), 0.4);
        const Point b = r.point(t), nn = r.normal(t);
        left.push_back({b.x + nn.x * hw, b.y + nn.y * hw});
        right.push_back({b.x - nn.x * hw, b.y - nn.y * hw});
    }
    // The right edge is appended backwards so that the points run once round the ribbon; in
    // forward order the polygon would cross itself. Eight intervals give 18 points.
    left.insert(left.end(), right.rbegin(), right.rend());
    if (left.size() < 3) return {};
    return left;
}

Point centreLine(const RibbonSpec& ribbonShape, double t) {
    const Ribbon r(ribbonShape.from, ribbonShape.to, ribbonShape.startWidth, ribbonShape.endWidth, swayOf(ribbonShape.isTrunk), flareOf(ribbonShape.isTrunk),
                   ribbonShape.seed);
    // The widths have no influence on this point, so widthScale can be left out. There is no check
    // for an empty ribbon: very short edges get a point here although their outline is empty.
    return r.point(t);
}

std::vector<std::vector<Point>> accent(const RibbonSpec& ribbonShape) {
    if (!ribbonShape.style) return {};
    return accentOverlay(*ribbonShape.style, ribbonShape.from, ribbonShape.to, ribbonShape.startWidth * ribbonShape.widthScale,
                         ribbonShape.endWidth * ribbonShape.widthScale, swayOf(ribbonShape.isTrunk), flareOf(ribbonShape.isTrunk), ribbonShape.seed);
}

std::vector<std::vector<Point>> accentOverlay(BranchStyle style, Point from, Point to, double startWidth,
                                             double endWidth, double sway, double flare, std::uint64_t seed) {
    std::vector<std::vector<Point>> out;
    const Ribbon r(from, to, startWidth, endWidth, sway, flare, seed);
    if (style == BranchStyle::crinkle || r.empty()) return out;
    // The mean width sets the spacing of the textures. Its floor of 0.6 keeps the divisions below
    // usable when the ribbon is very thin.
    const double W = std::max((r.width(0.2) + r.width(0.5) + r.width(0.8)) / 3, 0.6);
    const double L = r.length;
    auto side = [&r](double t, double sign) {
        const Point b = r.point(t), nn = r.normal(t);
        const double hw = r.halfWidth(t);
        return Point{b.x + sign * nn.x * hw, b.y + sign * nn.y * hw};
    };
    const std::uint64_t h = r.h;
    switch (style) {
        case BranchStyle::stripy: {
            const long long n = countOf(L / (2.2 * W), 3, 100000);
            const double dt = std::min(0.9 * W / L, 0.3);
            const double step = 1.0 / static_cast<double>(n);
            // Bands sit at odd steps and leave the even ones free: L = 230 and W = 10 give n = 10
            // and bands at 1, 3, 5, 7 and 9.
            for (long long i = 1; i < n; i += 2) {
                const double t0 = static_cast<double>(i) / static_cast<double>(n);
                std::vector<Point> band;
                for (int k = 0; k <= 6; ++k) band.push_back(side(t0 + step * k / 6, 1));
                // The far edge is shifted towards the tip by dt, which slants the band; the clamp
                // keeps it from running past the end.
                for (int k = 6; k >= 0; --k) band.push_back(side(std::min(t0 + dt + step * k / 6, 1.0), -1));
                out.push_back(std::move(band));
            }
            break;
        }
        case BranchStyle::furry: {
            const long long n = countOf(L / (0.55 * W), 4, 100000);
            for (std::uint64_t p = 0; p < 2; ++p) {
                // One pass for each edge. The different offsets keep the hairs of the two sides
                // from standing in pairs.
                const double sigma = p == 0 ? 1.0 : -1.0, offset = p == 0 ? 0.25 : 0.7;
                std::uint64_t a = (h ^ 0xFA1Bull) * (p * 0xFCD614D6AB49ull + 0x9E3779B1ull);
                std::uint64_t b = (h ^ 0xF0AAull) * (p * 0x131E360D5A3Full + 0x9E3779B1ull);
                const std::uint64_t da = (h ^ 0xFA1Bull) * 0x9E3779B1ull, db = (h ^ 0xF0AAull) * 0x9E3779B1ull;
                // Both hashes advance in the loop header, so a skipped hair still uses up its
                // values and the later hairs keep theirs.
                for (long long k = 0; k < n; ++k, a += da, b += db) {
                    const double t = (offset + static_cast<double>(k)) / static_cast<double>(n);
                    if (!(t > 0.03 && t < 0.985)) continue;
                    const double hw = r.halfWidth(t);
                    if (!(hw > 0.2)) continue;
                    const Point bt = r.point(t), T = r.tangent(t), N = r.normal(t);
                    const Point root{bt.x + sigma * N.x * hw, bt.y + sigma * N.y * hw};
                    const double m = std::max(0.14 * hw, 0.2);
                    // The cosine c lies from 0.55 to just under 0.9, so the root stays real and
                    // the hairs lean towards the tip. Their length is 1.3 to 2.4 times the half
                    // width.
                    const double c = 0.55 + 0.35 * fraction(b), sn = std::sqrt(1 - c * c);
                    const double len = (1.3 + 1.1 * fraction(a)) * hw;
                    out.push_back({{root.x - T.x * m, root.y - T.y * m},
                                   {root.x + T.x * m, root.y + T.y * m},
                                   {root.x + (c * T.x + sigma * sn * N.x) * len,
                                    root.y + (c * T.y + sigma * sn * N.y) * len}});
                }
            }
            break;
        }
        case BranchStyle::dotty: {
            const long long n = countOf(L / (1.7 * W), 2, 100000);
            const std::uint64_t a0 = (h ^ 0xD077ull) * 0x9E3779B1ull, b0 = (h ^ 0x5EEDull) * 0x9E3779B1ull;
            std::uint64_t a = a0, b = b0;
            for (long long k = 0; k < n; ++k, a += a0, b += b0) {
                // The dot stays between 0.3 and 0.7 of its own step, so neighbours cannot swap
                // places.
                const double t = (static_cast<double>(k) + 0.3 + 0.4 * fraction(a)) / static_cast<double>(n);
                const double radius = r.halfWidth(t) / 2;
                if (!(radius > 0.15)) continue;
                // The shift stays within 0.45 of the half width and the radius is 0.5 of it, so a
                // dot reaches at most 0.95 of the way to the edge at its t.
                const double j = (fraction(b) - 0.5) * 0.9;
                const Point bt = r.point(t), N = r.normal(t);
                const double hw = r.halfWidth(t);
                const Point c{bt.x + N.x * hw * j, bt.y + N.y * hw * j};
                std::vector<Point> octagon;
                for (int q = 0; q < 8; ++q) {
                    const double th = q * kPi / 4;
                    octagon.push_back({c.x + radius * std::cos(th), c.y + radius * std::sin(th)});
                }
                out.push_back(std::move(octagon));
            }
            break;
        }
        case BranchStyle::crinkle: break;
    }
    return out;
}

}  // namespace BranchRibbon

}  // namespace ombrel
