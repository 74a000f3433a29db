#pragma once

#include "Platform/Point.h"
#include "Platform/Size.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {
struct Branch;
struct Page;
}  // namespace ombrel

namespace ombrel::pins_dock {

/// Gap between tiles and between rows of the startup dock.
inline constexpr double kSpacing = 8;
inline constexpr double kMinTileWidth = 90;

/// One tile of the dock: a page of the current map flagged to load at start.
struct Entry {
    Uuid pageId;
    Uuid siteNodeId;
    /// What the tile says: the page's title, "Page" when it has none.
    std::string title;
    Url url;
    /// The page as the map holds it, for the dock's owner to ask about (the front end
    /// only hands it back).
    std::shared_ptr<const Page> page;
};
/// The tile of a page of the site node `siteNodeId`.
Entry entryFor(const Page& page, const Uuid& siteNodeId);

/// The dock's tiles in display order: the startup set of the current map, each item
/// resolved to its page; an item whose topic, site node or live page is gone gets none.
std::vector<Entry> entries(const std::vector<Branch>& branches, const std::set<std::int64_t>& liveMapIds,
                           std::int64_t currentMapId);

/// The width of every tile for a dock `dockWidth` wide (0 before it is measured): the
/// tiles and their gaps fill the width, no tile narrower than 90.
double tileWidth(double dockWidth);
/// The height of a tile's preview picture.
double previewHeight(double tileWidth);
/// The text under a tile.
std::string tileTitle(const Page& page);

/// Where the dock places its items (the tiles, then the drop-zone tile): each item's
/// top-left corner in the tile area, and the size of the whole (the widest row).
struct TileLayout {
    std::vector<Point> origins;
    Size extent;
    bool operator==(const TileLayout&) const = default;
};
/// Items of `sizes` placed left to right, wrapping into rows `width` wide, `kSpacing`
/// apart; an item first in its row stays there even when it is wider.
TileLayout arrange(double width, const std::vector<Size>& sizes);

/// The insertion slot of a pointer `x` points from the left edge of tile `index`.
long long slotAt(std::size_t index, double x, double tileWidth);

/// What a drop on the dock does.
struct DropOutcome {
    enum class Kind { reorder, flagPage };
    Kind kind = Kind::flagPage;
    std::vector<Uuid> order;        // reorder: the dock's complete new order
    std::optional<long long> slot;  // flagPage: where the new tile goes (none: its sorted place)
    bool operator==(const DropOutcome&) const = default;
};

/// Where a drag over the dock points: a tile, with the insertion slot under the pointer
/// (the half of the tile picks the gap before or after it), the drop-zone tile, or
/// nothing — the gaps between tiles and the dock's padding take no drop.
struct DropSpot {
    enum class Kind { none, tile, zone };
    Kind kind = Kind::none;
    std::size_t index = 0;
    long long slot = 0;
    bool operator==(const DropSpot&) const = default;
};

/// The spot at (`x`, `y`) of the tile area, where `arranged` and `sizes` place the tiles
/// followed by the drop-zone tile (the last item).
DropSpot dropSpotAt(const TileLayout& arranged, const std::vector<Size>& sizes, double x, double y);

/// The insertion bar shown for `slot` while a drag hovers a tile: 2 points wide, as tall
/// as the tile it stands beside, in the middle of the gap before tile `slot` — or after
/// the last tile for a slot past it. None for no tiles.
struct InsertionBar {
    double x = 0, y = 0, width = 2, height = 0;
    bool operator==(const InsertionBar&) const = default;
};
std::optional<InsertionBar> insertionBar(const TileLayout& arranged, const std::vector<Size>& sizes,
                                         std::size_t tileCount, long long slot);

/// A page dropped on tile `index` with the slot tracked while hovering (none: after the tile).
DropOutcome dropOnTile(const std::vector<Uuid>& entryIds, const Uuid& pageId, std::size_t index,
                       std::optional<long long> trackedSlot);
/// A page dropped on the drop-zone tile: a tile of the dock moves to the end.
DropOutcome dropOnZone(const std::vector<Uuid>& entryIds, const Uuid& pageId);

}  // namespace ombrel::pins_dock
