#pragma once

#include "Models/Page.h"
#include "Platform/Uuid.h"

#include <unordered_map>
#include <vector>

namespace ombrel {

/// The order of a site node's pins and of the startup dock's tiles, and the order a drop
/// produces. Pure functions; callable from any thread.
namespace PinOrdering {

/// Pins the user has not reordered since they were pinned come first, newest pin first;
/// then the reordered ones by their stamp (newest pin, then id text, breaking ties).
std::vector<Page> orderedPins(const std::vector<Page>& pages);

/// Each id mapped to its position in `order`. A repeated id keeps its first position.
std::unordered_map<Uuid, std::int64_t> reorderStamps(const std::vector<Uuid>& order);

/// The order after dropping `draggedId` into the gap `toSlot` of `ids` (0 = before the
/// first, `ids.size()` = after the last); the slot is clamped. An id not in the list
/// leaves it unchanged.
std::vector<Uuid> moved(const std::vector<Uuid>& ids, const Uuid& draggedId, long long toSlot);

}  // namespace PinOrdering

}  // namespace ombrel
