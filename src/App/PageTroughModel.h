#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {
struct Branch;
struct Page;
struct SiteNode;
}  // namespace ombrel

namespace ombrel::app {

/// One entry of the trough beside the page: a page of the site node on show.
struct TroughEntry {
    Uuid pageId;
    Url url;
    bool isPinned = false;
    /// The page the viewer shows.
    bool isActive = false;
    bool operator==(const TroughEntry&) const = default;
};

/// The trough of a site node: its pinned pages in pin order, then its other live pages,
/// the one visited most recently first. `activePageId`: the page on screen.
std::vector<TroughEntry> troughEntries(const SiteNode& node, const std::optional<Uuid>& activePageId);

/// What the site header over the trough shows: the site's host (or the address when it
/// has none).
std::string siteHeaderTitle(const SiteNode& node);

/// The strip of tiles beside the page: the site node's pins in pin order, then the
/// recent pages of the other site nodes of its topic, shown a window at a time.
namespace trough {

/// One tile: a pin of the site node on view, or a recent page of another site node of
/// the topic (with that site node).
struct Item {
    enum class Kind { pinned, recent };
    Kind kind = Kind::pinned;
    Uuid pageId;
    /// The tile's title (`tileTitle`).
    std::string title;
    Url url;
    /// A recent page's site node, and the host line under its title (`hostLine`).
    std::optional<Uuid> siteNodeId;
    std::string host;
    /// The records the tile stands for, for the trough's owner: the front end only
    /// hands them back (`site` for a recent page only).
    std::shared_ptr<const Page> page;
    std::shared_ptr<const SiteNode> site;
};
/// The tile of a pin of the site node on view.
Item pinnedItem(const Page& page);
/// The tile of a recent page of another site node of the topic.
Item recentItem(const Page& page, const SiteNode& site);

/// The site node whose trough is on show, as its header needs it.
struct Site {
    Uuid id;
    Url url;
    bool operator==(const Site&) const = default;
};
Site siteOf(const SiteNode& node);

/// A live page of the site node by id; none for a deleted or unknown id.
std::optional<Page> livePage(const SiteNode& node, const Uuid& id);
/// The pages of `pinnedIds` in that order, ids that find no live page left out.
std::vector<Page> pinnedPages(const SiteNode& node, const std::vector<Uuid>& pinnedIds);
/// Each other live site node of the topic gives its pinned pages and its last viewed
/// page, each once; newest visit first, then latest pin (none: the distant past), then
/// the order collected.
std::vector<std::pair<Page, SiteNode>> historyPages(const std::optional<Branch>& branch, const SiteNode& node);
/// The pins, then the recent pages.
std::vector<Item> sharedItems(const std::vector<Page>& pins, const std::vector<std::pair<Page, SiteNode>>& history);

/// The part of the tiles shown in a trough of a given height.
struct Window {
    std::size_t start = 0;
    std::size_t count = 0;     ///< tiles shown from `start`
    std::size_t pageSize = 0;  ///< how far the up chevron moves back
    bool upChevron() const { return start >= 1; }
    bool downChevron(std::size_t total) const { return start + count < total; }
    bool operator==(const Window&) const = default;
};
constexpr double kPinnedTileAllowance = 98, kRecentTileAllowance = 83, kEmptyPinsAllowance = 84;
constexpr double kOneBand = 30, kTwoBands = 60, kUpChevron = 42, kDownChevron = 24;
/// The window that starts at the requested offset (clamped so the last page fills the
/// trough) and holds as many tiles as fit beside the bands and chevrons; at least one.
Window window(const std::vector<Item>& items, double availableHeight, std::size_t requestedOffset);

/// The address pins are compared with: the one the web view on screen shows, else the
/// flow's active page's (when it is a live page of the site node); none without either.
std::optional<Url> referenceUrl(const SiteNode& node, const std::optional<Url>& activeLiveURL,
                                const std::optional<Uuid>& activePageId);
/// A pin is the page in view when its address is the reference's page; then it has no
/// load action either.
bool isCurrentlyActive(const Page& page, const std::optional<Url>& reference);

/// What the tiles and the header over them say.
/// A tile's title: the live title when not empty, else the page's, else "Page".
std::string tileTitle(const Page& page, const std::optional<std::string>& liveTitle = std::nullopt);
/// The pin control's tooltip on a pinned tile (`liveOrActive`: its page is live or on screen).
std::string pinTooltip(bool isPinned, bool isPendingPin, bool liveOrActive);
/// The second line of a recent tile: "filesystem" for a local file, else the host (or nothing).
std::string hostLine(const SiteNode& site);
/// The label under the header's icon: "Loading..." while probing, else the host
/// lower-cased without one leading "www.", else none.
std::optional<std::string> headerLabel(const Url& url, bool probing);
/// The header's icon.
enum class HeaderIcon { hourglass, favicon, globe, document };
HeaderIcon headerIcon(const Url& url, bool probing);

/// The height of a pinned tile the drop slots are measured on.
constexpr double kPinnedTileHeight = 90;
/// The slot a page dragged over pin `index` would take: before it on its upper half,
/// after it on its lower half (a tile height of 1 or less counts as 1).
std::size_t slotUnderPointer(std::size_t index, double y, double tileHeight);
/// The pin order with `dragged` moved into `slot` of the order it was taken from.
std::vector<Uuid> movedPin(std::vector<Uuid> order, const Uuid& dragged, std::size_t slot);
/// A dropped page on the pinned band: the new order, from the pins as they are at the
/// drop; none (the drop refused) when the payload could not be read, comes from another
/// site node or is not one of its pins.
std::optional<std::vector<Uuid>> pinOrderAfterDrop(const std::optional<std::pair<Uuid, Uuid>>& droppedPageAndSite,
                                                   const Uuid& siteNodeId, const std::vector<Uuid>& pinsAtDrop,
                                                   std::size_t slot);

}  // namespace trough
}  // namespace ombrel::app
