/*
 * Turns a box and a node character into a polygon to fill and polylines to stroke. A request to
 * shape() is reduced to a key of character, whole-unit size and intensity level; the outline for
 * that key comes from the cache or from build(), and is then scaled and moved into the requested
 * box. The spiky, wavy and cloud outlines displace samples of one rounded-rectangle walk, while
 * the sketchy one draws separate wobbling edges. The cache is the shared mutable state, and its
 * mutex is not held while an outline is being built.
 */
#include "App/Nodes/CharacterOutline.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <tuple>
#include <map>

#include "Models/Layouts/LayoutTypes.h"
#include "Models/NodeCharacter.h"

namespace ombrel {

// The extern declaration in the header gives this constexpr array external linkage; without it the
// name would be local to this source.
constexpr std::array<NodeCharacter, 4> kVisualNodeCharacters = {NodeCharacter::spiky, NodeCharacter::wavy,
                                                                NodeCharacter::cloud, NodeCharacter::sketchy};

bool floodsHeaderBand(NodeCharacter c) { return c == NodeCharacter::spiky || c == NodeCharacter::cloud; }
bool strokesClosedOutline(NodeCharacter c) { return c != NodeCharacter::sketchy; }
bool wavesTiles(NodeCharacter c) { return c == NodeCharacter::wavy; }

}  // namespace ombrel

namespace ombrel::CharacterOutline {

namespace {

constexpr double kPi = std::numbers::pi;
// Quantised sizes beyond this are clamped: no box is this large, and it keeps every
// value representable.
constexpr double kLargestUnits = 1.0e6;
constexpr int kLevels = 7;

struct Key {
    NodeCharacter character;
    long long w, h;
    int level;
    auto operator<=>(const Key&) const = default;
};

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}
std::map<Key, CharacterShape>& cache() {
    static std::map<Key, CharacterShape> shapes;
    return shapes;
}

long long roundUnits(double v) { return std::llround(std::clamp(v, -kLargestUnits, kLargestUnits)); }

// The fill and the single stroke hold the same points, and the first point is not repeated at the
// end, so the stroke has to be closed when it is drawn.
CharacterShape fromPoints(std::vector<Point> points) {
    CharacterShape s;
    s.fillPath = points;
    s.strokePaths.push_back(std::move(points));
    return s;
}

CharacterShape sketchy(double w, double h, double k) {
    const Point tl{0, 0}, tr{w, 0}, br{w, h}, bl{0, h};
    auto stroke = [k](Point a, Point b, double overshoot, double phase, double shift) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The floor avoids dividing by zero for an edge of no length; its direction is then (0,
        // 0), so it gets no overshoot.
        const double len = std::max(std::hypot(dx, dy), 0.001);
        const double ux = dx / len, uy = dy / len;
        const Point start{a.x - overshoot * ux, a.y - overshoot * uy};
        const Point end{b.x + overshoot * ux, b.y + overshoot * uy};
        std::vector<Point> pts;
        pts.reserve(13);
        for (int m = 0; m <= 12; ++m) {
            const double f = m / 12.0;
            // The wobble runs along the edge's normal (-uy, ux), with 2.7 waves from end to end
            // and at most 1.1 units at full intensity.
            const double wobble = 1.1 * k * std::sin(2 * kPi * f * 2.7 + phase);
            pts.push_back({start.x + (end.x - start.x) * f - uy * wobble + shift,
                           start.y + (end.y - start.y) * f + ux * wobble + shift});
        }
        return pts;
    };
    CharacterShape s;
    s.fillPath = {tl, tr, br, bl};
    const Point edges[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    const double first[4] = {0.7, 1.9, 3.1, 4.3}, second[4] = {2.2, 3.4, 4.6, 5.8};
    for (int e = 0; e < 4; ++e) s.strokePaths.push_back(stroke(edges[e][0], edges[e][1], 7 * k, first[e], 0));
    // The second pass overshoots less, starts its waves at other phases and is shifted by 1.4 * k
    // on both axes, so it does not cover the first. At k = 0 both passes fall on the straight
    // edges.
    for (int e = 0; e < 4; ++e) s.strokePaths.push_back(stroke(edges[e][0], edges[e][1], 6 * k, second[e], 1.4 * k));
    s.secondPassBegin = 4;
    s.secondPassEnd = 8;
    return s;
}

}  // namespace

std::vector<Sample> roundedRectWalk(const CanvasRect& rect, double corner, int samples) {
    std::vector<Sample> out;
    if (samples <= 0) return out;
    const double minX = rect.minX(), minY = rect.minY(), maxX = rect.maxX(), maxY = rect.maxY();
    const double width = maxX - minX, height = maxY - minY;
    // The radius is at most half the shorter side and at least 0.5, so the divisions by r below
    // are defined even for an empty box. A 100 by 40 box with corner 10 gives r = 10, a = 80, b =
    // 20, q ≈ 15.7 and a perimeter of about 262.8.
    const double r = std::max(std::min(std::min(width, height) / 2, corner), 0.5);
    const double a = std::max(width - 2 * r, 0.0), b = std::max(height - 2 * r, 0.0);
    const double q = r * kPi / 2;
    const double perimeter = 4 * q + 2 * a + 2 * b;
    out.reserve(static_cast<std::size_t>(samples));
    for (int j = 0; j < samples; ++j) {
        const double t = static_cast<double>(j) / samples;
        double e = perimeter * t;
        auto arc = [&](double cx, double cy, double theta) {
            return Sample{{cx + r * std::cos(theta), cy + r * std::sin(theta)}, {std::cos(theta), std::sin(theta)}, t};
        };
        Sample s;
        // Each failed test has already taken its piece off e, so the order of the branches
        // matters: e is always the distance into the piece being tested. The final else still has
        // to subtract b itself, because the test before it compared with b without removing it.
        if (e < a) s = {{minX + r + e, minY}, {0, -1}, t};
        else if ((e -= a) < q) s = arc(maxX - r, minY + r, e / r - kPi / 2);
        else if ((e -= q) < b) s = {{maxX, minY + r + e}, {1, 0}, t};
        else if ((e -= b) < q) s = arc(maxX - r, maxY - r, e / r);
        else if ((e -= q) < a) s = {{maxX - r - e, maxY}, {0, 1}, t};
        else if ((e -= a) < q) s = arc(minX + r, maxY - r, e / r + kPi / 2);
        else if ((e -= q) < b) s = {{minX, maxY - r - e}, {-1, 0}, t};
        else s = arc(minX + r, minY + r, (e - b) / r + kPi);
        out.push_back(s);
    }
    return out;
}

CharacterShape build(NodeCharacter character, double w, double h, double k) {
    const CanvasRect box{0, 0, w, h};
    std::vector<Point> pts;
    switch (character) {
        case NodeCharacter::spiky: {
            const auto walk = roundedRectWalk(box, 10, 52);
            for (std::size_t j = 0; j < walk.size(); ++j) {
                // Odd samples are pushed out into spikes. The count of 52 is even, so the
                // alternation also holds where the last sample meets the first.
                const double push = (j % 2) ? 7 * k : 0;
                pts.push_back({walk[j].p.x + walk[j].n.x * push, walk[j].p.y + walk[j].n.y * push});
            }
            return fromPoints(std::move(pts));
        }
        case NodeCharacter::wavy: {
            for (const Sample& s : roundedRectWalk(box, 10, 160)) {
                const double u = s.p.x / std::max(w, 1.0);
                // The shift depends on x alone, so the top and bottom edges bend together and the
                // box keeps its height.
                pts.push_back({s.p.x, s.p.y + 6.5 * k * std::sin(2 * kPi * u * 1.35 + 0.6)});
            }
            return fromPoints(std::move(pts));
        }
        case NodeCharacter::cloud: {
            const CanvasRect inset{4 * k, 4 * k, w - 8 * k, h - 8 * k};
            for (const Sample& s : roundedRectWalk(inset, 10 + 8 * k, 220)) {
                // The absolute sine repeats five times round the walk and has the same value at t
                // = 0 and t = 1, so the lobes join up. The bump runs from -4k to 12k; with the 4k
                // inset, a straight side reaches at most 8k beyond the box.
                const double bump = k * (16 * std::sqrt(std::abs(std::sin(kPi * s.t * 5 + 0.4))) - 4);
                pts.push_back({s.p.x + s.n.x * bump, s.p.y + s.n.y * bump});
            }
            return fromPoints(std::move(pts));
        }
        case NodeCharacter::sketchy: return sketchy(w, h, k);
        case NodeCharacter::plain: break;
    }
    for (const Sample& s : roundedRectWalk(box, 10, 52)) pts.push_back(s.p);
    return fromPoints(std::move(pts));
}

CharacterShape transformed(const CharacterShape& shape, double scale, double dx, double dy) {
    CharacterShape out = shape;
    auto map = [&](std::vector<Point>& pts) {
        for (Point& p : pts) p = {p.x * scale + dx, p.y * scale + dy};
    };
    map(out.fillPath);
    for (auto& stroke : out.strokePaths) map(stroke);
    return out;
}

CharacterShape shape(NodeCharacter character, const CanvasRect& rect, double scale, double intensity) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || !std::isfinite(scale))
        return {};
    const double s = std::max(scale, 0.05);
    const double k = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 1.0) : 0.0;
    // A width of 200.4 at scale 2 becomes 100.2 and is keyed as 100, so it is drawn 200 wide. An
    // intensity of 0.5 gives 3.5, rounds to level 4 and is built at 4/7.
    const Key key{character, roundUnits(rect.width / s), roundUnits(rect.height / s),
                  static_cast<int>(std::lround(k * kLevels))};
    CharacterShape base;
    bool found = false;
    {
        std::lock_guard lock(cacheLock());
        auto it = cache().find(key);
        if (it != cache().end()) {
            base = it->second;
            found = true;
        }
    }
    if (!found) {
        // Built from the level, not the exact intensity: the outline of a key never
        // depends on which request came first.
        base = build(character, static_cast<double>(key.w), static_cast<double>(key.h),
                     static_cast<double>(key.level) / kLevels);
        std::lock_guard lock(cacheLock());
        // Two threads may miss and build the same key at once; both results are equal, so the
        // later one can overwrite the earlier.
        cache().insert_or_assign(key, base);
    }
    if (s == 1.0 && rect.minX() == 0 && rect.minY() == 0) return base;
    return transformed(base, s, rect.minX(), rect.minY());
}

std::size_t cachedCount() {
    std::lock_guard lock(cacheLock());
    return cache().size();
}

}  // namespace ombrel::CharacterOutline
