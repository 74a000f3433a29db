/*
 * Computes the geometry of the topic wheel, the distances between colours, and how topics fade and
 * shrink with age. angleSlots lays out the wheel, and the other angle helpers work against such a
 * list. nearestSlotIndex measures the short way round, while countEmptyNeighbors matches by plain
 * difference, so the angles given to it must use the same range as the list.
 */
#include "Models/GraphPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel::placement {

double angularDistance(double a, double b) {
    // Angles stored by earlier versions run 0..2π while the wheel's slots run -π..π, so two
    // angles may be up to 3π (or, from a hand-edited file, any amount) apart.
    const double d = std::fmod(std::fabs(a - b), kTwoPi);
    // The short way round: 0 and 3π/2 differ by 3π/2, which is over π, so the result is π/2.
    return d > kPi ? kTwoPi - d : d;
}

int clampedTopicCap(long long setting) {
    // Clamping comes before the cast, so no large setting can overflow the int: 3 gives 8 and 20
    // gives 12.
    return static_cast<int>(std::clamp<long long>(setting, 8, 12));
}

std::vector<double> angleSlots(int count) {
    const int n = std::max(count, 1);
    const double step = kTwoPi / n;
    std::vector<double> base;
    base.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double angle = std::fmod(step * i + kFirstSlot, kTwoPi);
        // Brings the angle back into (−π, π]: with 8 slots, i = 4 gives 5π/4, which becomes −3π/4.
        if (angle > kPi) angle -= kTwoPi;
        if (angle <= -kPi) angle += kTwoPi;
        base.push_back(angle);
    }
    if (count < 3) return base;

    std::vector<double> result{base.front()};
    std::vector<double> remaining(base.begin() + 1, base.end());
    while (!remaining.empty()) {
        std::size_t best = 0;
        double bestDistance = -1.0;
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            double nearest = std::numeric_limits<double>::infinity();
            for (double taken : result) nearest = std::min(nearest, angularDistance(remaining[i], taken));
            // The strict comparison keeps the earlier slot on an exact tie. With 4 slots, −3π/4 is
            // taken second, being opposite π/4; the two left then each lie π/2 from their nearest
            // taken slot.
            if (nearest > bestDistance) {
                bestDistance = nearest;
                best = i;
            }
        }
        result.push_back(remaining[best]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return result;
}

int nearestSlotIndex(double angle, std::span<const double> slots) {
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const double d = angularDistance(angle, slots[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {
bool containsNear(std::span<const double> angles, double angle) {
    // Plain difference does not wrap: 3.12 and −3.12 count as different angles here, though they
    // nearly meet on the circle.
    return std::any_of(angles.begin(), angles.end(),
                       [&](double a) { return std::fabs(a - angle) < kSlotTolerance; });
}
}  // namespace

int countEmptyNeighbors(double slot, std::span<const double> emptySlots, std::span<const double> allSlots) {
    const std::size_t n = allSlots.size();
    if (n == 0) return 0;
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(allSlots[i] - slot) < kSlotTolerance) {
            index = i;
            break;
        }
    }
    if (index == n) return 0;
    // Adding n before taking 1 keeps the unsigned index from wrapping below zero: with 8 slots,
    // index 0 gives 7.
    const double before = allSlots[(index + n - 1) % n];
    const double after = allSlots[(index + 1) % n];
    return (containsNear(emptySlots, before) ? 1 : 0) + (containsNear(emptySlots, after) ? 1 : 0);
}

double colorDistance(std::span<const double> a, std::span<const double> b) {
    if (a.size() < 3 || b.size() < 3) return 0.0;
    const double dr = a[0] - b[0];
    const double dg = a[1] - b[1];
    const double db = a[2] - b[2];
    return std::sqrt(dr * dr + dg * dg + db * db);
}

double minColorDistanceToNeighbors(std::span<const double> candidate, std::span<const int> neighborIndices,
                                   const std::vector<std::vector<double>>& palette) {
    double best = std::numeric_limits<double>::infinity();
    for (int index : neighborIndices) {
        // Bad indices are skipped, so when none is valid the result stays infinite.
        if (index < 0 || static_cast<std::size_t>(index) >= palette.size()) continue;
        best = std::min(best, colorDistance(candidate, palette[static_cast<std::size_t>(index)]));
    }
    return best;
}

double agingOpacity(int rank, int cap) {
    // At least 1, so a cap of 1 or less cannot divide by zero. With cap 8, rank 4 gives 1 − 0.125
    // × 4 = 0.5, and rank 7 reaches the floor of 0.125.
    const double steps = std::max(cap - 1, 1);
    return std::max(0.125, 1.0 - 0.875 / steps * rank);
}

double agingScale(int rank, int cap) {
    // Same guard as for the opacity; with cap 8 the scale reaches its floor of 0.5 at rank 7.
    const double steps = std::max(cap - 1, 1);
    return std::max(0.5, 1.0 - 0.5 / steps * rank);
}

}  // namespace ombrel::placement
