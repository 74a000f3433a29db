/*
 * Turns the startup preload list into the tiles of one map's dock, sizes those tiles and works out
 * what a drop on them means. The functions keep no state and change nothing: slotAt turns a
 * pointer position into an insertion slot, and the drop functions answer with an outcome that the
 * caller has to carry out.
 */
#include "ViewModels/PreloadedPinsDockModel.h"

#include "Services/PinOrdering.h"
#include "Services/StartupPreload.h"

#include <algorithm>
#include <cmath>

namespace ombrel::pins_dock {

std::vector<Entry> entries(const std::vector<Branch>& branches, const std::set<std::int64_t>& liveMapIds,
                           std::int64_t currentMapId) {
    std::vector<Entry> result;
    for (const auto& item : StartupPreload::items(branches, liveMapIds, currentMapId)) {
        if (item.mapId != currentMapId) continue;
        const auto branch = std::find_if(branches.begin(), branches.end(),
                                         [&](const Branch& b) { return b.id == item.branchId; });
        // An item whose topic, site node or live page is no longer found gives no tile, and the
        // rest keep the preload order.
        if (branch == branches.end()) continue;
        const auto node = std::find_if(branch->siteNodes.begin(), branch->siteNodes.end(),
                                       [&](const SiteNode& n) { return n.id == item.siteNodeId; });
        if (node == branch->siteNodes.end()) continue;
        for (const auto& page : node->pages)
            if (page.id == item.pageId && !page.deletedAt) {
                result.push_back({page, item.siteNodeId});
                break;
            }
    }
    return result;
}

double tileWidth(double dockWidth) {
    // Written as a negation so that a NaN width also takes the minimum.
    if (!(dockWidth > 0)) return kMinTileWidth;
    // n columns have n - 1 gaps, so one extra spacing on the dock width makes the division exact.
    // Two columns are the least, even where they overflow a narrow dock.
    const double columns = std::max(2.0, std::floor((dockWidth + kSpacing) / (kMinTileWidth + kSpacing)));
    return std::max(kMinTileWidth, (dockWidth - (columns - 1) * kSpacing) / columns);
}

double previewHeight(double width) { return width * 56.0 / 90.0; }

std::string tileTitle(const Page& page) { return page.title.empty() ? "Page" : page.title; }

long long slotAt(std::size_t index, double x, double width) {
    // With a width of 90, x = 30 on tile 2 gives slot 2 (before it) and x = 60 gives slot 3 (after
    // it).
    const double fraction = width > 1 ? x / width : x;
    return fraction < 0.5 ? static_cast<long long>(index) : static_cast<long long>(index) + 1;
}

DropOutcome dropOnTile(const std::vector<Uuid>& entryIds, const Uuid& pageId, std::size_t index,
                       std::optional<long long> trackedSlot) {
    // Without a tracked slot the drop lands after the tile.
    const long long slot = trackedSlot.value_or(static_cast<long long>(index) + 1);
    if (std::find(entryIds.begin(), entryIds.end(), pageId) != entryIds.end())
        return {DropOutcome::Kind::reorder, PinOrdering::moved(entryIds, pageId, slot), std::nullopt};
    return {DropOutcome::Kind::flagPage, {}, slot};
}

// A page already in the dock moves behind the last entry; a new one is flagged without a slot.
DropOutcome dropOnZone(const std::vector<Uuid>& entryIds, const Uuid& pageId) {
    if (std::find(entryIds.begin(), entryIds.end(), pageId) != entryIds.end())
        return {DropOutcome::Kind::reorder,
                PinOrdering::moved(entryIds, pageId, static_cast<long long>(entryIds.size())), std::nullopt};
    return {DropOutcome::Kind::flagPage, {}, std::nullopt};
}

}  // namespace ombrel::pins_dock
