/*
 * Sorts pinned pages for display and works out the list that a drag produces. orderedPins splits
 * the pages by whether they carry a sort index, sorts each group by its own rule and joins them;
 * moved and reorderStamps turn a drop into a new id order and that order into index values.
 */
#include "Services/PinOrdering.h"

#include <algorithm>
#include <limits>

namespace ombrel::PinOrdering {

namespace {

// A page never pinned sorts as pinned in the distant past.
double pinSeconds(const Page& page) {
    return page.pinnedAt ? page.pinnedAt->unixSeconds() : -std::numeric_limits<double>::infinity();
}

bool newerPinThenId(const Page& a, const Page& b) {
    const double pa = pinSeconds(a), pb = pinSeconds(b);
    // Two pages without a pin time are both at minus infinity and so compare equal here; the id
    // text then decides, which keeps the result independent of the input order.
    if (pa != pb) return pa > pb;
    return a.id.toString() < b.id.toString();
}

}  // namespace

std::vector<Page> orderedPins(const std::vector<Page>& pages) {
    std::vector<Page> unstamped, stamped;
    for (const auto& page : pages) (page.pinSortIndex ? stamped : unstamped).push_back(page);
    std::stable_sort(unstamped.begin(), unstamped.end(), newerPinThenId);
    std::stable_sort(stamped.begin(), stamped.end(), [](const Page& a, const Page& b) {
        if (*a.pinSortIndex != *b.pinSortIndex) return *a.pinSortIndex < *b.pinSortIndex;
        return newerPinThenId(a, b);
    });
    unstamped.insert(unstamped.end(), stamped.begin(), stamped.end());
    return unstamped;
}

std::unordered_map<Uuid, std::int64_t> reorderStamps(const std::vector<Uuid>& order) {
    std::unordered_map<Uuid, std::int64_t> stamps;
    for (std::size_t i = 0; i < order.size(); ++i) stamps.emplace(order[i], static_cast<std::int64_t>(i));
    return stamps;
}

std::vector<Uuid> moved(const std::vector<Uuid>& ids, const Uuid& draggedId, long long toSlot) {
    const auto found = std::find(ids.begin(), ids.end(), draggedId);
    if (found == ids.end()) return ids;
    const long long from = found - ids.begin();
    std::vector<Uuid> result = ids;
    result.erase(result.begin() + from);
    // Removing the dragged id shifts later gaps one to the left. Dragging A in A, B, C, D to slot
    // 3 gives target 2 and the order B, C, A, D.
    long long target = from < toSlot ? toSlot - 1 : toSlot;
    target = std::clamp<long long>(target, 0, static_cast<long long>(result.size()));
    result.insert(result.begin() + target, draggedId);
    return result;
}

}  // namespace ombrel::PinOrdering
