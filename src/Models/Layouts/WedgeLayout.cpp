#include "Models/Layouts/WedgeLayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ombrel::WedgeLayout {

namespace {

constexpr int kMaxRefinementPasses = 8;
constexpr double kTolerance = 1e-9;
constexpr double kContainerFloor = 0.0001;
constexpr double kPackedSlack = 1.15;
// Bounds the candidate search of the support functions (a full turn holds at most
// three critical angles of each family; anything beyond is a non-finite input).
constexpr int kMaxCriticalAngles = 16;

// The support functions are evaluated thousands of times per layout on a few box sizes
// and on angles that repeat (a row's centre, the critical angles of each size). The
// memos below hand back the very values the plain computation gives, only without
// computing them again.

/// |cos| and |sin| of recently seen angles, keyed by the angle's exact bits.
struct TrigMemo {
    struct Entry {
        std::uint64_t bits = 0;
        double cos = 0.0;
        double sin = 0.0;
        bool filled = false;
    };
    static constexpr std::size_t kSize = 256;
    std::array<Entry, kSize> entries{};

    const Entry& of(double angle) {
        const auto bits = std::bit_cast<std::uint64_t>(angle);
        Entry& e = entries[(bits ^ (bits >> 29) ^ (bits >> 41)) & (kSize - 1)];
        if (!e.filled || e.bits != bits) [[unlikely]] {
            e = Entry{bits, std::abs(std::cos(angle)), std::abs(std::sin(angle)), true};
        }
        return e;
    }
};

/// Per box size and family: the critical angle and the extent at its first multiples.
struct SizeMemo {
    static constexpr int kReach = 6;  // multiples of π memoised on either side of 0
    struct Entry {
        double w = -1.0;
        double h = -1.0;
        bool radial = false;
        double phi = 0.0;
        std::array<double, 2 * kReach + 1> plus{};   // value at phi + kπ
        std::array<double, 2 * kReach + 1> minus{};  // value at kπ − phi
        std::array<bool, 2 * kReach + 1> plusKnown{};
        std::array<bool, 2 * kReach + 1> minusKnown{};
    };
    static constexpr std::size_t kSize = 8;
    std::array<Entry, kSize> entries{};
    std::size_t next = 0;
    std::size_t last = 0;  // the entry found last: a row asks for one size many times over

    Entry& of(double w, double h, bool radial) {
        if (Entry& e = entries[last]; e.w == w && e.h == h && e.radial == radial) return e;
        for (std::size_t i = 0; i < kSize; ++i) {
            Entry& e = entries[i];
            if (e.w == w && e.h == h && e.radial == radial) {
                last = i;
                return e;
            }
        }
        last = next;
        Entry& e = entries[next];
        next = (next + 1) % kSize;
        e = Entry{};
        e.w = w;
        e.h = h;
        e.radial = radial;
        e.phi = radial ? std::atan2(h, w) : std::atan2(w, h);
        return e;
    }
};

thread_local TrigMemo trigMemo;
thread_local SizeMemo sizeMemo;

template <bool kRadial>
inline double extentFrom(double w, double h, const TrigMemo::Entry& e) {
    return kRadial ? (w / 2.0) * e.cos + (h / 2.0) * e.sin : (w / 2.0) * e.sin + (h / 2.0) * e.cos;
}

double extentAt(double w, double h, double t, bool radial) {
    const auto& e = trigMemo.of(t);
    return radial ? extentFrom<true>(w, h, e) : extentFrom<false>(w, h, e);
}

enum class SpanEnd { neither, low, high };

/// Which end of [lo, hi] surely gives an extent below the centre's, so that its value
/// cannot be the largest and need not be worked out. Between two multiples of π/2 the
/// extent is S|sin t| + C|cos t| with fixed signs: a positive arc of a sinusoid, which
/// is concave. Where it rises through the centre it rises all the way from the low end
/// (and falls all the way to the high end where it falls), so that end lies below the
/// centre by at least the slope times its distance; when that is far more than any
/// rounding of either value (the margin), the end is strictly below the centre's value,
/// which is always taken, and the maximum is the very same number.
template <bool kRadial>
SpanEnd lowerEndOf(double w, double h, double center, double lo, double hi, const TrigMemo::Entry& mid) {
    // Quarter turns counted by a product, not a quotient: the margin dwarfs its rounding.
    constexpr double kPerQuarter = 2.0 / kLayoutPi;
    constexpr double kMargin = 1e-9;
    if (!(lo < center && center < hi) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(w) ||
        !std::isfinite(h) || w < 0.0 || h < 0.0)
        return SpanEnd::neither;
    constexpr double kFarthest = 1e12;  // quadrant numbers well inside a 64-bit integer
    const double first = (lo - kMargin) * kPerQuarter, last = (hi + kMargin) * kPerQuarter;
    if (!(first > -kFarthest && last < kFarthest)) return SpanEnd::neither;
    auto quadrantOf = [](double q) {
        auto n = static_cast<std::int64_t>(q);  // toward zero: one less below zero
        if (static_cast<double>(n) > q) --n;
        return n;
    };
    const std::int64_t quadrant = quadrantOf(first);
    if (quadrant != quadrantOf(last)) return SpanEnd::neither;
    const double onSin = kRadial ? h / 2.0 : w / 2.0;
    const double onCos = kRadial ? w / 2.0 : h / 2.0;
    // sin·cos is positive in the even quadrants, negative in the odd ones.
    const double sign = (quadrant & 1) == 0 ? 1.0 : -1.0;
    const double slope = sign * (onSin * mid.cos - onCos * mid.sin);
    const double drop = slope > 0.0 ? (center - lo) * slope : (hi - center) * -slope;
    if (!(drop > kMargin * (1.0 + onSin + onCos))) return SpanEnd::neither;
    return slope > 0.0 ? SpanEnd::low : SpanEnd::high;
}

template <bool kRadial>
double supportOf(double w, double h, double center, double halfSpan) {
    // The thread's memos are looked up once per call rather than once per angle.
    TrigMemo& trig = trigMemo;
    auto value = [&](double t) { return extentFrom<kRadial>(w, h, trig.of(t)); };
    // The ends of a span seldom recur (a row's slots move with every refinement pass):
    // they are worked out directly, without the memo's bookkeeping.
    auto direct = [&](double t) {
        // One call for both (the pair the compiler makes of a cosine and a sine of one
        // angle where it sees them together; it does not for one end alone).
        double sine = 0.0, cosine = 0.0;
        ::sincos(t, &sine, &cosine);
        const TrigMemo::Entry e{0, std::abs(cosine), std::abs(sine), true};
        return extentFrom<kRadial>(w, h, e);
    };
    const double lo = center - halfSpan;
    const double hi = center + halfSpan;
    const TrigMemo::Entry& mid = trig.of(center);
    double best = extentFrom<kRadial>(w, h, mid);
    switch (lowerEndOf<kRadial>(w, h, center, lo, hi, mid)) {
    case SpanEnd::low: best = std::max(best, direct(hi)); break;
    case SpanEnd::high: best = std::max(best, direct(lo)); break;
    case SpanEnd::neither: best = std::max({best, direct(lo), direct(hi)}); break;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return best;
    SizeMemo::Entry& size = sizeMemo.of(w, h, kRadial);
    const double phi = size.phi;
    auto memoised = [&](double k, auto& values, auto& known, double angle) {
        const double slot = k + SizeMemo::kReach;
        if (slot < 0 || slot > 2 * SizeMemo::kReach) return value(angle);
        const auto i = static_cast<std::size_t>(slot);
        if (!known[i]) {
            values[i] = value(angle);
            known[i] = true;
        }
        return values[i];
    };
    int count = 0;
    for (double k = std::ceil((lo - phi) / kLayoutPi); phi + k * kLayoutPi <= hi && count < kMaxCriticalAngles;
         k += 1.0, ++count)
        best = std::max(best, memoised(k, size.plus, size.plusKnown, phi + k * kLayoutPi));
    count = 0;
    for (double k = std::ceil((lo + phi) / kLayoutPi); k * kLayoutPi - phi <= hi && count < kMaxCriticalAngles;
         k += 1.0, ++count)
        best = std::max(best, memoised(k, size.minus, size.minusKnown, k * kLayoutPi - phi));
    return best;
}

double support(double w, double h, double center, double halfSpan, bool radial) {
    return radial ? supportOf<true>(w, h, center, halfSpan) : supportOf<false>(w, h, center, halfSpan);
}

double sum(const std::vector<double>& values) {
    double s = 0.0;
    for (double v : values) s += v;
    return s;
}

void setPosition(LayoutPositionMap& positions, const Uuid& id, Point apex, double radius, double angle) {
    positions[id] = Point{apex.x + radius * std::cos(angle), apex.y + radius * std::sin(angle)};
}


/// Up to `kInline` items without touching the heap, more in a vector.
template <class T, std::size_t kInline = 16>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t n) : size_(n) {
        if (n > kInline) heap_.resize(n);
    }
    T* data() { return size_ > kInline ? heap_.data() : inline_.data(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data()[i]; }

private:
    std::size_t size_;
    std::array<T, kInline> inline_{};
    std::vector<T> heap_;
};

double tangentialAt(const Node& n, double angle);

/// `rowSlots` over a plain array, writing the slots into `slots`.
void rowSlotsInto(const Node* const* nodes, std::size_t n, double center, double radius, double* slots) {
    if (n == 0) return;
    const double r = std::max(radius, 1.0);
    for (std::size_t i = 0; i < n; ++i) slots[i] = (2.0 * tangentialAt(*nodes[i], center) + kGap) / r;
    for (int pass = 0; pass < kMaxRefinementPasses; ++pass) {
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) total += slots[i];
        double start = center - total / 2.0;
        bool converged = true;
        for (std::size_t i = 0; i < n; ++i) {
            const double current = slots[i];
            const double t = supportOf<false>(nodes[i]->width, nodes[i]->height, start + current / 2.0, current / 2.0);
            const double next = (2.0 * t + kGap) / r;
            if (std::abs(next - current) > kTolerance) converged = false;
            start += current;
            slots[i] = next;
        }
        if (converged) break;
    }
}

double tangentialAt(const Node& n, double angle) { return extentAt(n.width, n.height, angle, false); }

struct LeafTotals {
    double total = 0.0;
    double widest = 0.0;
    double packed = 0.0;
};

/// The totals of `measureLeafBlock` without keeping the slots.
LeafTotals measureLeaves(const Node* const* nodes, std::size_t n, double center, double radius) {
    LeafTotals m;
    if (n == 0) return m;
    SmallBuffer<double> slots(n);
    rowSlotsInto(nodes, n, center, radius, slots.data());
    for (std::size_t i = 0; i < n; ++i) m.total += slots[i];
    for (std::size_t i = 0; i < n; ++i) m.widest = std::max(m.widest, slots[i]);
    const auto count = static_cast<double>(n);
    m.packed = (m.total / count) * std::ceil(std::sqrt(count)) * kPackedSlack;
    return m;
}

}  // namespace

double radialExtent(double width, double height, double angle) {
    return (width / 2.0) * std::abs(std::cos(angle)) + (height / 2.0) * std::abs(std::sin(angle));
}

double tangentialExtent(double width, double height, double angle) {
    return (width / 2.0) * std::abs(std::sin(angle)) + (height / 2.0) * std::abs(std::cos(angle));
}

double maxRadialSupport(const Node& node, double center, double halfSpan) {
    return support(node.width, node.height, center, halfSpan, true);
}

double maxTangentialSupport(const Node& node, double center, double halfSpan) {
    return support(node.width, node.height, center, halfSpan, false);
}

std::vector<double> rowSlots(const std::vector<const Node*>& nodes, double center, double radius) {
    std::vector<double> slots;
    if (nodes.empty()) return slots;
    const double r = std::max(radius, 1.0);
    slots.reserve(nodes.size());
    for (const Node* n : nodes) slots.push_back((2.0 * tangentialExtent(n->width, n->height, center) + kGap) / r);
    for (int pass = 0; pass < kMaxRefinementPasses; ++pass) {
        double start = center - sum(slots) / 2.0;
        bool converged = true;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const double current = slots[i];
            const double t = maxTangentialSupport(*nodes[i], start + current / 2.0, current / 2.0);
            const double next = (2.0 * t + kGap) / r;
            if (std::abs(next - current) > kTolerance) converged = false;
            start += current;
            slots[i] = next;
        }
        if (converged) break;
    }
    return slots;
}

std::vector<double> rowSlots(const std::vector<Node>& nodes, double center, double radius) {
    std::vector<const Node*> ptrs;
    for (const Node& n : nodes) ptrs.push_back(&n);
    return rowSlots(ptrs, center, radius);
}

LeafBlockMeasure measureLeafBlock(const std::vector<const Node*>& nodes, double center, double radius) {
    LeafBlockMeasure m;
    m.slots = rowSlots(nodes, center, radius);
    m.total = sum(m.slots);
    for (double s : m.slots) m.widest = std::max(m.widest, s);
    const auto n = static_cast<double>(nodes.size());
    m.packed = nodes.empty() ? 0.0 : (m.total / n) * std::ceil(std::sqrt(n)) * kPackedSlack;
    return m;
}

LeafBlockMeasure measureLeafBlock(const std::vector<Node>& nodes, double center, double radius) {
    std::vector<const Node*> ptrs;
    for (const Node& n : nodes) ptrs.push_back(&n);
    return measureLeafBlock(ptrs, center, radius);
}

double composedDemand(const Node& node, double distance, double rayAngle) {
    const double r = std::max(distance, 1.0);
    const Node* self = &node;
    double own = 0.0;
    rowSlotsInto(&self, 1, rayAngle, r, &own);
    if (node.children.empty()) return own;
    double maxChild = 0.0;
    for (const Node& c : node.children) maxChild = std::max(maxChild, extentAt(c.width, c.height, rayAngle, true));
    const double cr = r + extentAt(node.width, node.height, rayAngle, true) + maxChild + kRingGap;
    SmallBuffer<const Node*> leaves(node.children.size());
    std::size_t leafCount = 0;
    double containerSum = 0.0;
    for (const Node& c : node.children) {
        if (c.actsAsContainer())
            containerSum += std::min(composedDemand(c, cr, rayAngle), kContainerCap);
        else
            leaves[leafCount++] = &c;
    }
    const LeafTotals m = measureLeaves(leaves.data(), leafCount, rayAngle + containerSum / 2.0, cr);
    const double leafDemand = std::min(std::max(m.widest, m.packed), m.total);
    return std::max(own, containerSum + leafDemand);
}

double demandFloor(const Node& node, double distance, double rayAngle) {
    const double w = node.width, h = node.height;
    // Beyond these the bound below is not worth having (and its margin not worth proving).
    constexpr double kLargest = 1e6;
    if (!(w >= 0.0 && h >= 0.0 && w <= kLargest && h <= kLargest && std::abs(rayAngle) <= kLargest &&
          std::isfinite(distance)))
        return -std::numeric_limits<double>::infinity();
    // The demand is at least the node's own slot: the last pass's (2t + gap) / r, where t,
    // the support over a span, is never below the extent at the span's centre. That
    // centre is the ray, moved by the rounding of (ray − s/2) + s/2 with s the slot before,
    // which is at most w + h + gap (r is at least 1): at most 2⁻⁵² (|ray| + w + h + gap).
    // The extent moves by at most (w + h)/2 times that, and its rounding and that of the
    // sine and cosine by a few units in the last place of (w + h)/2; the margin is a
    // thousand times both, so the floor stays under the slot however they fall.
    constexpr double kUnit = 0x1p-52;
    const double margin = 1000.0 * (w + h) * kUnit * (std::abs(rayAngle) + w + h + kGap + 8.0);
    const double r = std::max(distance, 1.0);
    const double extent = extentAt(w, h, rayAngle, false) - margin;
    return (2.0 * std::max(extent, 0.0) + kGap) / r;
}

double LeafDemands::demand(const Node& node, double distance, double rayAngle) {
    if (!node.children.empty()) return composedDemand(node, distance, rayAngle);
    for (int i = 0; i < count_; ++i)
        if (known_[i].width == node.width && known_[i].height == node.height) return known_[i].demand;
    const double d = composedDemand(node, distance, rayAngle);
    if (count_ < kShapes) known_[count_++] = {node.width, node.height, d};
    return d;
}

void place(const std::vector<Node>& children, const Node& parent, double parentCenterRadius, double wedgeCenter,
           double wedgeWidth, Point apex, LayoutPositionMap& positions) {
    if (children.empty()) return;
    const double C = wedgeCenter;
    const double W = wedgeWidth;
    // Every list below lives on the stack for the usual handful of children: a fan is
    // placed thousands of times per layout, and its rows and trial rows are measured
    // into buffers rather than copied into fresh vectors.
    const std::size_t n = children.size();
    SmallBuffer<const Node*> containers(n), leaves(n);
    std::size_t containerCount = 0, leafCount = 0;
    for (const Node& c : children) {
        if (c.actsAsContainer())
            containers[containerCount++] = &c;
        else
            leaves[leafCount++] = &c;
    }

    double maxChild = 0.0;
    for (const Node& c : children) maxChild = std::max(maxChild, maxRadialSupport(c, C, W / 2.0));
    const double cr = (parentCenterRadius + radialExtent(parent.width, parent.height, C)) + maxChild + kRingGap;

    SmallBuffer<double> demands(containerCount), fullDemands(containerCount);
    auto demandTotal = [&] {
        double s = 0.0;
        for (std::size_t i = 0; i < containerCount; ++i) s += demands[i];
        return s;
    };
    for (std::size_t i = 0; i < containerCount; ++i) {
        fullDemands[i] = composedDemand(*containers[i], cr, C);
        demands[i] = std::min(fullDemands[i], kContainerCap);
    }
    double ct = demandTotal();

    // `measureLeafBlock` of the leaves, the slots kept in a buffer.
    SmallBuffer<double> leafSlots(leafCount);
    rowSlotsInto(leaves.data(), leafCount, C + ct / 2.0, cr, leafSlots.data());
    double leafTotal = 0.0, widest = 0.0;
    for (std::size_t i = 0; i < leafCount; ++i) leafTotal += leafSlots[i];
    for (std::size_t i = 0; i < leafCount; ++i) widest = std::max(widest, leafSlots[i]);
    const auto leafNumber = static_cast<double>(leafCount);
    const double packed = leafCount == 0 ? 0.0 : (leafTotal / leafNumber) * std::ceil(std::sqrt(leafNumber)) * kPackedSlack;

    const double avail = std::max(W - ct, widest);
    double leafSpan = 0.0;
    bool singleRow = true;
    if (leafCount > 0) {
        if (leafTotal <= avail) {
            leafSpan = leafTotal;
        } else {
            singleRow = false;
            leafSpan = std::min(std::max(packed, widest), avail);
        }
    }

    // Squeeze the containers into what the leaves leave of the wedge. The factor is a
    // share of the wedge: a leaf wider than the wedge leaves nothing, never less.
    if (ct + leafSpan > W) {
        const double divisor = ct <= kContainerFloor ? kContainerFloor : ct;
        const double s = std::clamp((W - leafSpan) / divisor, 0.0, 1.0);
        if (s < 1.0) {
            for (std::size_t i = 0; i < containerCount; ++i) demands[i] *= s;
            ct = demandTotal();
        }
    }

    const double freeAngle = W - ct - leafSpan;
    if (freeAngle > kTolerance && containerCount > 0) {
        SmallBuffer<double> extra(containerCount);
        double E = 0.0;
        for (std::size_t i = 0; i < containerCount; ++i) {
            extra[i] = std::max(fullDemands[i] - demands[i], 0.0);
            E += extra[i];
        }
        if (E > kTolerance) {
            const double g = std::min(E, freeAngle);
            for (std::size_t i = 0; i < containerCount; ++i)
                if (extra[i] > 0) demands[i] += (g * extra[i]) / E;
            ct = demandTotal();
        }
    }

    double start = C - (leafSpan + ct) / 2.0;
    for (std::size_t i = 0; i < containerCount; ++i) {
        const double alpha = start + demands[i] / 2.0;
        setPosition(positions, containers[i]->id, apex, cr, alpha);
        place(containers[i]->children, *containers[i], cr, alpha, demands[i], apex, positions);
        start += demands[i];
    }
    if (leafCount == 0) return;

    if (singleRow) {
        for (std::size_t i = 0; i < leafCount; ++i) {
            const double alpha = start + leafSlots[i] / 2.0;
            setPosition(positions, leaves[i]->id, apex, cr, alpha);
            start += leafSlots[i];
        }
        return;
    }

    // Rows: each takes the next leaves as long as their row, measured afresh with one
    // more, still fits the leaf span. A row is a run of consecutive leaves, so a row and
    // its trial are the same list one longer; the slots of the row so far and of the
    // trial are kept in two buffers that trade places when the trial is taken.
    const double rowCentre = start + leafSpan / 2.0;
    double rowRadius = cr;
    SmallBuffer<double> rowBuffer(leafCount), trialBuffer(leafCount);
    double* slots = rowBuffer.data();
    double* trialSlots = trialBuffer.data();
    auto sumOf = [](const double* values, std::size_t count) {
        double s = 0.0;
        for (std::size_t k = 0; k < count; ++k) s += values[k];
        return s;
    };
    std::size_t i = 0;
    while (i < leafCount) {
        const Node* const* row = leaves.data() + i;
        std::size_t rowSize = 1;
        rowSlotsInto(row, rowSize, rowCentre, rowRadius, slots);
        std::size_t j = i + 1;
        while (j < leafCount) {
            rowSlotsInto(row, rowSize + 1, rowCentre, rowRadius, trialSlots);
            if (sumOf(trialSlots, rowSize + 1) > leafSpan + kTolerance) break;
            ++rowSize;
            std::swap(slots, trialSlots);
            ++j;
        }
        double a = start + (leafSpan - sumOf(slots, rowSize)) / 2.0;
        for (std::size_t k = 0; k < rowSize; ++k) {
            setPosition(positions, row[k]->id, apex, rowRadius, a + slots[k] / 2.0);
            a += slots[k];
        }
        i = j;
        if (i < leafCount) {
            double widestRow = 0.0;
            for (std::size_t k = 0; k < rowSize; ++k)
                widestRow = std::max(widestRow, maxRadialSupport(*row[k], rowCentre, leafSpan / 2.0));
            rowRadius += widestRow + maxRadialSupport(*leaves[i], rowCentre, leafSpan / 2.0) + kRowGap;
        }
    }
}

}  // namespace ombrel::WedgeLayout
