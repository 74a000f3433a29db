/*
 * Works out what the startup dock shows and what a drag over it means, as functions that keep no
 * state. `entries` picks the tiles, `tileWidth` and `arrange` size and place them, and
 * `dropSpotAt` turns a pointer position into a tile and slot. That slot then feeds `insertionBar`
 * while hovering and `dropOnTile` on release. Slots number the gaps between tiles: slot i lies
 * before tile i, and the tile count is the slot after the last.
 */
#include "App/Startup/PreloadedPinsDockModel.h"

#include "Models/Branch.h"
#include "Models/Layouts/FlowLayout.h"
#include "Models/Page.h"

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
        // The item carries only ids, so its branch, site node and page are looked up in turn; a
        // failed lookup skips the item and keeps the order of the rest.
        const auto branch = std::find_if(branches.begin(), branches.end(),
                                         [&](const Branch& b) { return b.id == item.branchId; });
        if (branch == branches.end()) continue;
        const auto node = std::find_if(branch->siteNodes.begin(), branch->siteNodes.end(),
                                       [&](const SiteNode& n) { return n.id == item.siteNodeId; });
        if (node == branch->siteNodes.end()) continue;
        for (const auto& page : node->pages)
            if (page.id == item.pageId && !page.deletedAt) {
                result.push_back(entryFor(page, item.siteNodeId));
                break;
            }
    }
    return result;
}

Entry entryFor(const Page& page, const Uuid& siteNodeId) {
    // The page is copied, so the tile stays valid after the branches change but does not follow
    // their changes.
    return {page.id, siteNodeId, tileTitle(page), page.url, std::make_shared<const Page>(page)};
}

double tileWidth(double dockWidth) {
    // Written as a negated test so that NaN takes this way out too.
    if (!(dockWidth > 0)) return kMinTileWidth;
    // As many columns as fit at the least width, but at least two. A dock 300 wide gives floor(308
    // / 98) = 3 columns of (300 - 16) / 3, about 94.7. Below 188 two columns would be narrower
    // than 90, so the width stays at 90.
    const double columns = std::max(2.0, std::floor((dockWidth + kSpacing) / (kMinTileWidth + kSpacing)));
    return std::max(kMinTileWidth, (dockWidth - (columns - 1) * kSpacing) / columns);
}

double previewHeight(double width) { return width * 56.0 / 90.0; }

std::string tileTitle(const Page& page) { return page.title.empty() ? "Page" : page.title; }

long long slotAt(std::size_t index, double x, double width) {
    // A width of 1 or less is not divided by, which keeps zero out. For tile 2 at width 100, x =
    // 49 gives slot 2 and x = 50 gives slot 3.
    const double fraction = width > 1 ? x / width : x;
    return fraction < 0.5 ? static_cast<long long>(index) : static_cast<long long>(index) + 1;
}

TileLayout arrange(double width, const std::vector<Size>& sizes) {
    std::vector<flow_layout::ItemSize> items;
    items.reserve(sizes.size());
    for (const auto& size : sizes) items.push_back({size.width, size.height});
    const auto arranged = flow_layout::arrange(width, items, kSpacing);
    TileLayout out;
    out.origins.reserve(arranged.origins.size());
    for (const auto& at : arranged.origins) out.origins.push_back({at.x, at.y});
    out.extent = {arranged.width, arranged.height};
    return out;
}

DropSpot dropSpotAt(const TileLayout& arranged, const std::vector<Size>& sizes, double x, double y) {
    const std::size_t count = std::min(arranged.origins.size(), sizes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& at = arranged.origins[i];
        // The left and top edges belong to the item, the right and bottom edges do not.
        if (x < at.x || x >= at.x + sizes[i].width || y < at.y || y >= at.y + sizes[i].height) continue;
        // The last item is the drop zone, so a layout with a single item has no tiles.
        if (i + 1 == count) return {DropSpot::Kind::zone, i, 0};
        return {DropSpot::Kind::tile, i, slotAt(i, x - at.x, sizes[i].width)};
    }
    return {};
}

std::optional<InsertionBar> insertionBar(const TileLayout& arranged, const std::vector<Size>& sizes,
                                         std::size_t tileCount, long long slot) {
    tileCount = std::min({tileCount, arranged.origins.size(), sizes.size()});
    // A negative slot must be turned away before the cast to an unsigned type below, where it
    // would become huge.
    if (tileCount == 0 || slot < 0) return std::nullopt;
    // Centred in the gap: half the spacing (plus half its own width) off the tile's edge.
    const double offset = kSpacing / 2 + 1;
    // With a gap of 8 the offset is 5: for a tile at x = 98 the bar covers 93 to 95, centred on 94
    // in the gap from 90 to 98. Beside a tile at x = 0 it stands at -5, outside the tile area.
    if (static_cast<std::size_t>(slot) < tileCount) {
        const auto& at = arranged.origins[static_cast<std::size_t>(slot)];
        return InsertionBar{at.x - offset, at.y, 2, sizes[static_cast<std::size_t>(slot)].height};
    }
    const std::size_t last = tileCount - 1;
    const auto& at = arranged.origins[last];
    // Here the bar's own width comes off again: it covers 3 to 5 past the tile's right edge, the
    // middle of a gap of 8.
    return InsertionBar{at.x + sizes[last].width + offset - 2, at.y, 2, sizes[last].height};
}

DropOutcome dropOnTile(const std::vector<Uuid>& entryIds, const Uuid& pageId, std::size_t index,
                       std::optional<long long> trackedSlot) {
    // The slot counts the tiles as they stand, with the moved page still in its old place. Without
    // a tracked slot, a drop on tile 1 gives slot 2.
    const long long slot = trackedSlot.value_or(static_cast<long long>(index) + 1);
    if (std::find(entryIds.begin(), entryIds.end(), pageId) != entryIds.end())
        return {DropOutcome::Kind::reorder, PinOrdering::moved(entryIds, pageId, slot), std::nullopt};
    return {DropOutcome::Kind::flagPage, {}, slot};
}

DropOutcome dropOnZone(const std::vector<Uuid>& entryIds, const Uuid& pageId) {
    if (std::find(entryIds.begin(), entryIds.end(), pageId) != entryIds.end())
        return {DropOutcome::Kind::reorder,
                PinOrdering::moved(entryIds, pageId, static_cast<long long>(entryIds.size())), std::nullopt};
    return {DropOutcome::Kind::flagPage, {}, std::nullopt};
}

}  // namespace ombrel::pins_dock
