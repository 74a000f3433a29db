/*
 * Picks the pages to load at startup out of the branch tree and puts them in one fixed order.
 * items walks branches, site nodes and pages, gathers each match with its sort keys, sorts, then
 * strips the keys; pageIdsOfMap filters such a list and keeps its order.
 */
#include "Services/StartupPreload.h"

#include <algorithm>
#include <limits>

namespace ombrel::StartupPreload {

namespace {

struct Candidate {
    Item item;
    Date flaggedAt;
    std::optional<std::int64_t> sortIndex;
};

}  // namespace

std::vector<Item> items(const std::vector<Branch>& branches, const std::set<std::int64_t>& liveMapIds,
                        std::int64_t currentMapId) {
    std::vector<Candidate> candidates;
    for (const auto& branch : branches) {
        // A closed branch or one on a map that is not live hides everything beneath it, however
        // its pages are flagged. This holds for the current map too, if liveMapIds lacks it.
        if (branch.deletedAt || !liveMapIds.count(branch.mapId)) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt || !page.pinnedAt || !page.loadOnStartupAt) continue;
                candidates.push_back({{page.id, node.id, branch.id, branch.mapId}, *page.loadOnStartupAt,
                                      page.startupSortIndex});
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [currentMapId](const Candidate& a, const Candidate& b) {
        const bool aCurrent = a.item.mapId == currentMapId, bCurrent = b.item.mapId == currentMapId;
        // With current map 7 and pages on maps 2, 7 and 9, the order is 7, 2, 9.
        if (aCurrent != bCurrent) return aCurrent;
        if (a.item.mapId != b.item.mapId) return a.item.mapId < b.item.mapId;
        // A page without a stamp takes the largest value, so stamps 0 and 4 come before it and
        // unstamped pages tie here and fall through to their flag time.
        constexpr auto kUnstamped = std::numeric_limits<std::int64_t>::max();
        const auto sa = a.sortIndex.value_or(kUnstamped), sb = b.sortIndex.value_or(kUnstamped);
        if (sa != sb) return sa < sb;
        if (a.flaggedAt != b.flaggedAt) return a.flaggedAt < b.flaggedAt;
        // The last tie-break makes the order independent of how the branches happen to be listed.
        return a.item.pageId.toString() < b.item.pageId.toString();
    });
    std::vector<Item> result;
    result.reserve(candidates.size());
    for (auto& candidate : candidates) result.push_back(candidate.item);
    return result;
}

std::vector<Uuid> pageIdsOfMap(const std::vector<Item>& items, std::int64_t mapId) {
    std::vector<Uuid> ids;
    for (const auto& item : items)
        if (item.mapId == mapId) ids.push_back(item.pageId);
    return ids;
}

}  // namespace ombrel::StartupPreload
