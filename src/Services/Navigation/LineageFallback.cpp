/*
 * Locates the current site node in the trail and looks just beyond its visits for a step to
 * another node. Each public anchor function runs the same search over a list of indexes, ascending
 * for the first match and descending for the last. destinations then widens each anchor to the
 * edge of its unbroken run of visits to that node and checks the lineage flag there.
 */
#include "Services/Navigation/LineageFallback.h"

namespace ombrel::LineageFallback {

namespace {

// Two passes, so a match on node and page anywhere wins over a nearer match on the node alone.
// Without a page, or when no visit matches it, the node decides; a node absent from the trail
// gives nothing.
template <typename Indexes>
std::optional<std::size_t> anchor(const std::vector<Entry>& entries, const Uuid& node, const std::optional<Url>& page,
                                  const PageMatcher& matches, Indexes indexes) {
    if (page) {
        for (std::size_t i : indexes)
            if (entries[i].siteNodeId == node && matches(entries[i].url, *page)) return i;
    }
    for (std::size_t i : indexes)
        if (entries[i].siteNodeId == node) return i;
    return std::nullopt;
}

std::vector<std::size_t> forwardOrder(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

std::vector<std::size_t> backwardOrder(std::size_t n) {
    std::vector<std::size_t> v(n);
    // For three entries this gives 2, 1, 0.
    for (std::size_t i = 0; i < n; ++i) v[i] = n - 1 - i;
    return v;
}

}  // namespace

std::optional<std::size_t> firstAnchorIndex(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                                            const std::optional<Url>& currentPageURL, const PageMatcher& matches) {
    return anchor(entries, currentNodeId, currentPageURL, matches, forwardOrder(entries.size()));
}

std::optional<std::size_t> lastAnchorIndex(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                                           const std::optional<Url>& currentPageURL, const PageMatcher& matches) {
    return anchor(entries, currentNodeId, currentPageURL, matches, backwardOrder(entries.size()));
}

// Take nodes A, B, B, C with B current and its page at index 2. The first anchor 2 widens back to
// 1, so back is 0 if entry 1 is flagged; the last anchor 2 gives forward 3 if entry 3 is flagged.
// In both directions the flag is read from the later visit of the pair, the one that made the step
// between nodes. When the node occurs in separate runs, the two anchors may lie in different ones.
Destinations destinations(const std::vector<Entry>& entries, const Uuid& currentNodeId,
                          const std::optional<Url>& currentPageURL, const PageMatcher& matches) {
    Destinations result;
    if (const auto first = firstAnchorIndex(entries, currentNodeId, currentPageURL, matches)) {
        std::size_t i = *first;
        while (i > 0 && entries[i - 1].siteNodeId == currentNodeId) --i;
        // `i` is the first entry of the current node's run; the one before it differs.
        if (i > 0 && entries[i].lineageSpawn) result.back = i - 1;
    }
    if (const auto last = lastAnchorIndex(entries, currentNodeId, currentPageURL, matches)) {
        std::size_t i = *last + 1;
        while (i < entries.size() && entries[i].siteNodeId == currentNodeId) ++i;
        if (i < entries.size() && entries[i].lineageSpawn) result.forward = i;
    }
    return result;
}

}  // namespace ombrel::LineageFallback
