/*
 * Builds the tiles beside a page, picks those that fit and works out the pin order after a drop.
 * `pinnedPages` and `historyPages` copy records out of the site nodes, `sharedItems` joins such
 * lists into one, and `window` selects a run of it, so its offset counts pins and recent pages
 * together. `slotUnderPointer` numbers the gaps between pins the way `pinOrderAfterDrop` and
 * `movedPin` read them. No state is kept between calls: every result follows from the arguments.
 */
#include "App/PageTroughModel.h"

#include "Models/Branch.h"
#include "Models/OmbrelDocURL.h"
#include "Models/PendingName.h"
#include "Models/SiteNode.h"

#include <algorithm>
#include <cctype>

namespace ombrel::app {

std::vector<TroughEntry> troughEntries(const SiteNode& node, const std::optional<Uuid>& activePageId) {
    auto pages = node.activePages();
    std::vector<Page> pinned, others;
    // This split guarantees that each page in `pinned` has a `pinnedAt`, which the comparator
    // below dereferences unchecked.
    for (const auto& page : pages) (page.pinnedAt ? pinned : others).push_back(page);
    std::stable_sort(pinned.begin(), pinned.end(), [](const Page& a, const Page& b) {
        if (a.pinSortIndex && b.pinSortIndex) return *a.pinSortIndex < *b.pinSortIndex;
        return *a.pinnedAt < *b.pinnedAt;
    });
    // The arguments are swapped in the comparison to put the latest visit first; pages with equal
    // visit times keep their stored order.
    std::stable_sort(others.begin(), others.end(),
                     [](const Page& a, const Page& b) { return b.lastVisitedAt < a.lastVisitedAt; });
    std::vector<TroughEntry> entries;
    // An empty `activePageId` equals no page id, so without an active page no entry is marked.
    for (const auto& page : pinned) entries.push_back({page.id, page.url, true, activePageId == page.id});
    for (const auto& page : others) entries.push_back({page.id, page.url, false, activePageId == page.id});
    return entries;
}

std::string siteHeaderTitle(const SiteNode& node) {
    const Url url = node.url();
    if (auto name = OmbrelDocURL::siteName(url)) return *name;
    if (const auto host = url.host(); host && !host->empty()) {
        std::string text = *host;
        if (text.rfind("www.", 0) == 0) text = text.substr(4);
        return text;
    }
    return url.absoluteString();
}

namespace trough {

std::optional<Page> livePage(const SiteNode& node, const Uuid& id) {
    for (const auto& page : node.pages)
        if (page.id == id && !page.deletedAt) return page;
    return std::nullopt;
}

// Each id is looked up on its own, so an id listed twice gives its page twice.
std::vector<Page> pinnedPages(const SiteNode& node, const std::vector<Uuid>& pinnedIds) {
    std::vector<Page> out;
    for (const auto& id : pinnedIds)
        if (auto page = livePage(node, id)) out.push_back(std::move(*page));
    return out;
}

std::vector<std::pair<Page, SiteNode>> historyPages(const std::optional<Branch>& branch, const SiteNode& node) {
    std::vector<std::pair<Page, SiteNode>> out;
    if (!branch) return out;
    for (const auto& site : branch->siteNodes) {
        if (site.id == node.id || site.deletedAt) continue;
        // Starts empty for each site node. It keeps a pinned page that is also the last viewed one
        // from being listed twice.
        std::vector<Uuid> seen;
        const auto take = [&](const Page& page) {
            if (std::find(seen.begin(), seen.end(), page.id) != seen.end()) return;
            seen.push_back(page.id);
            out.emplace_back(page, site);
        };
        for (const auto& page : site.activePages())
            if (page.pinnedAt) take(page);
        if (const auto last = site.lastViewedPage()) take(*last);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.first.lastVisitedAt != b.first.lastVisitedAt) return b.first.lastVisitedAt < a.first.lastVisitedAt;
        // Stands in for a missing pin date and lies before any real one, so among pages visited at
        // the same time the unpinned come last.
        const Date none = Date::fromUnixSeconds(-1e18);
        return a.first.pinnedAt.value_or(none) > b.first.pinnedAt.value_or(none);
    });
    return out;
}

// A pin leaves the site node id, host line and site record empty, as it belongs to the node on
// view. The page is copied, so the tile does not depend on the lifetime of the argument.
Item pinnedItem(const Page& page) {
    return {Item::Kind::pinned, page.id, tileTitle(page), page.url, std::nullopt, {},
            std::make_shared<const Page>(page), nullptr};
}

// Copies both the page and its whole site node, so the tile can outlive the history list it was
// made from.
Item recentItem(const Page& page, const SiteNode& site) {
    return {Item::Kind::recent, page.id, tileTitle(page), page.url, site.id, hostLine(site),
            std::make_shared<const Page>(page), std::make_shared<const SiteNode>(site)};
}

Site siteOf(const SiteNode& node) { return {node.id, node.url()}; }

std::vector<Item> sharedItems(const std::vector<Page>& pins, const std::vector<std::pair<Page, SiteNode>>& history) {
    std::vector<Item> items;
    for (const auto& page : pins) items.push_back(pinnedItem(page));
    for (const auto& [page, site] : history) items.push_back(recentItem(page, site));
    return items;
}

namespace {
// Space is reckoned with a fixed allowance per kind of tile, not with measured heights.
double allowance(const Item& item) {
    return item.kind == Item::Kind::pinned ? kPinnedTileAllowance : kRecentTileAllowance;
}
// How many items from `start` fit in `budget` together.
std::size_t fitting(const std::vector<Item>& items, std::size_t start, double budget) {
    std::size_t count = 0;
    double sum = 0;
    for (std::size_t i = start; i < items.size(); ++i) {
        sum += allowance(items[i]);
        // Tiles that fill the budget exactly still fit. Counting stops at the first tile that does
        // not, even if a smaller one follows, since a window has no gaps.
        if (sum > budget) break;
        ++count;
    }
    return count;
}
}  // namespace

// First takes the bands, and the space for empty pins, off the height, then sets the page size,
// the start and the count in that order. Ten pins in a height of 340 leave 340 - 30 = 310, room
// for three tiles (294). As more follow, the down chevron takes 24, and in 286 only two fit, so
// from offset 0 the result is start 0, count 2, page size 2.
Window window(const std::vector<Item>& items, double availableHeight, std::size_t requestedOffset) {
    const std::size_t n = items.size();
    if (n == 0) return {};
    bool hasPins = false, hasHistory = false;
    for (const auto& item : items) (item.kind == Item::Kind::pinned ? hasPins : hasHistory) = true;
    double budget = availableHeight - (hasHistory ? kTwoBands : kOneBand) - (hasPins ? 0 : kEmptyPinsAllowance);
    const std::size_t pageSize =
        fitting(items, 0, budget) == n ? n : std::max<std::size_t>(1, fitting(items, 0, budget - kDownChevron));
    // `pageSize` lies between 1 and `n`, so the subtraction cannot wrap below zero. When
    // everything fits it equals `n`, which forces the start to 0.
    const std::size_t start = std::min(requestedOffset, n - pageSize);
    if (start >= 1) budget -= kUpChevron;
    // The first tile of the window always shows, even in a trough too short for it.
    std::size_t count = std::max<std::size_t>(1, fitting(items, start, budget));
    // The down chevron's space is taken off only if tiles remain below; reserving it earlier could
    // push out the last tile of a list that fits.
    if (start + count < n) count = std::max<std::size_t>(1, fitting(items, start, budget - kDownChevron));
    return {start, count, pageSize};
}

// The live address wins because it needs no lookup and holds even when the active page is not a
// live page of this node.
std::optional<Url> referenceUrl(const SiteNode& node, const std::optional<Url>& activeLiveURL,
                                const std::optional<Uuid>& activePageId) {
    if (activeLiveURL) return activeLiveURL;
    if (!activePageId) return std::nullopt;
    const auto page = livePage(node, *activePageId);
    return page ? std::optional<Url>(page->url) : std::nullopt;
}

bool isCurrentlyActive(const Page& page, const std::optional<Url>& reference) {
    // Without a reference no pin counts as active. The comparison uses page identity, not plain
    // equality of addresses.
    return reference && page.url.matchesForPageIdentity(*reference);
}

std::string tileTitle(const Page& page, const std::optional<std::string>& liveTitle) {
    if (liveTitle && !liveTitle->empty()) return *liveTitle;
    return page.title.empty() ? std::string("Page") : page.title;
}

std::string pinTooltip(bool isPinned, bool isPendingPin, bool liveOrActive) {
    // A pending pin suppresses the live text, so the tooltip then names the plain action even if
    // the page is live.
    if (!isPendingPin && liveOrActive) return "Live \xE2\x80\x94 page state preserved (click to unpin)";
    return isPinned ? "Unpin" : "Pin";
}

std::string hostLine(const SiteNode& site) {
    const Url url = site.url();
    // Tested first, so a local file reads "filesystem" before a document name or host is looked
    // for.
    if (url.isFileUrl()) return "filesystem";
    if (auto name = OmbrelDocURL::siteName(url)) return *name;
    return url.host().value_or("");
}

std::optional<std::string> headerLabel(const Url& url, bool probing) {
    if (probing) return kPendingNameText;
    if (auto name = OmbrelDocURL::siteName(url)) return name;
    const auto host = url.host();
    if (!host || host->empty()) return std::nullopt;
    std::string text = *host;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text.rfind("www.", 0) == 0) text.erase(0, 4);
    return text;
}

HeaderIcon headerIcon(const Url& url, bool probing) {
    // Probing overrides what the address says, as it does in `headerLabel`, so icon and label
    // agree while it lasts.
    if (probing) return HeaderIcon::hourglass;
    // The program's own documents have no website to ask for an icon.
    if (url.isFileUrl() || OmbrelDocURL::parse(url)) return HeaderIcon::document;
    const auto host = url.host();
    return host && !host->empty() ? HeaderIcon::favicon : HeaderIcon::globe;
}

// Slots are the gaps between pins, from 0 before the first. Over pin 2 of height 90, a `y` of 44
// gives slot 2 and 45 gives slot 3. The lower bound on the height also avoids division by zero.
std::size_t slotUnderPointer(std::size_t index, double y, double tileHeight) {
    const double h = tileHeight <= 1 ? 1 : tileHeight;
    return y / h < 0.5 ? index : index + 1;
}

std::vector<Uuid> movedPin(std::vector<Uuid> order, const Uuid& dragged, std::size_t slot) {
    const auto at = std::find(order.begin(), order.end(), dragged);
    if (at == order.end()) return order;
    const auto old = static_cast<std::size_t>(at - order.begin());
    order.erase(at);
    // Removing the pin shifts all later slots down by one. Moving B in A, B, C, D to slot 3 leaves
    // A, C, D and inserts at 2, giving A, C, B, D. Slots 1 and 2 both leave B where it was.
    std::size_t target = old < slot ? slot - 1 : slot;
    // A slot past the end puts the pin last instead of inserting out of range.
    target = std::min(target, order.size());
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(target), dragged);
    return order;
}

std::optional<std::vector<Uuid>> pinOrderAfterDrop(const std::optional<std::pair<Uuid, Uuid>>& droppedPageAndSite,
                                                   const Uuid& siteNodeId, const std::vector<Uuid>& pinsAtDrop,
                                                   std::size_t slot) {
    // None means only that the drop is refused. A pin dropped on its own place still gives a list,
    // with the order unchanged.
    if (!droppedPageAndSite) return std::nullopt;
    const auto& [pageId, siteId] = *droppedPageAndSite;
    if (siteId != siteNodeId) return std::nullopt;
    if (std::find(pinsAtDrop.begin(), pinsAtDrop.end(), pageId) == pinsAtDrop.end()) return std::nullopt;
    // The pins as they are at the drop, each once: a list with a repeated id would give
    // two pages one sort index.
    std::vector<Uuid> unique;
    for (const auto& id : pinsAtDrop)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    return movedPin(std::move(unique), pageId, slot);
}

}  // namespace trough
}  // namespace ombrel::app
