#pragma once

#include <numbers>
#include <span>
#include <vector>

namespace ombrel::placement {

/// Pure helpers behind the placement of topics on the map wheel and the aging of
/// topics. No state; every result depends on the arguments alone.

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
/// The first slot of the wheel, and the last fall-back angle.
inline constexpr double kFirstSlot = std::numbers::pi / 4.0;
/// Two angles closer than this (plain difference) are the same slot.
inline constexpr double kSlotTolerance = 0.1;

/// Smallest angle between `a` and `b`, in 0...π.
double angularDistance(double a, double b);

/// The open-topic cap read from the settings, clamped to 8...12. It is also the
/// number of wheel slots.
int clampedTopicCap(long long setting);

/// `count` slot angles (at least one) evenly around the wheel, the first at π/4,
/// each in (−π, π]. With three or more slots they are listed farthest-first: each
/// next slot is the remaining one farthest from those already listed.
std::vector<double> angleSlots(int count);

/// Index in `slots` of the slot nearest to `angle` (earlier slot on a tie); −1 when
/// `slots` is empty.
int nearestSlotIndex(double angle, std::span<const double> slots);

/// How many of the two list neighbours (cyclic, in list order) of `slot` in
/// `allSlots` are free: 0, 1 or 2. A slot not found in the list counts 0.
int countEmptyNeighbors(double slot, std::span<const double> emptySlots, std::span<const double> allSlots);

/// Euclidean distance of the first three components (red, green, blue); 0 when
/// either colour has fewer than three components.
double colorDistance(std::span<const double> a, std::span<const double> b);

/// Smallest `colorDistance` from `candidate` to the palette colours named by
/// `neighborIndices`; an index outside the palette counts as infinitely far, and an
/// empty list gives +infinity.
double minColorDistanceToNeighbors(std::span<const double> candidate, std::span<const int> neighborIndices,
                                   const std::vector<std::vector<double>>& palette);

/// Aging weight (the drawn opacity) of a topic at recency `rank` under cap `cap`:
/// max(0.125, 1 − 0.875 / (cap − 1) × rank).
double agingOpacity(int rank, int cap);
/// Aging scale: max(0.5, 1 − 0.5 / (cap − 1) × rank).
double agingScale(int rank, int cap);

}  // namespace ombrel::placement
