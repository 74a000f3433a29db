// The startup set and the dock: the flags of the pages that load at start, the pages
// and site nodes dropped on the dock, and the dock's order.

#include "ViewModels/Startup/StartupTiles.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Services/PinOrdering.h"
#include "ViewModels/Startup/StartupTilesHost.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel {

StartupTiles::StartupTiles(StartupTilesHost& host, Parts parts, ViewState state)
    : host_(host), parts_(std::move(parts)), state_(state), videoTile_(parts_.registry) {
    screenWatch_ = parts_.liveWebViews.screenWebViewChanged().connect([this] { videoTile_.update(); });
}

StartupTiles::~StartupTiles() { screenWatch_.disconnect(); }

// Needs a non-null graph, which `setLoadOnStartup` has checked before it calls. `currentSiteNode`
// holds a copy of the node that an edit of the graph does not reach, so it is read again first;
// otherwise the views told by `announceChange` would still find the old flag in it.
void StartupTiles::publishPageChange(const Page& page, const Uuid& siteNodeId) {
    auto* graph = parts_.graph;
    if (const auto current = state_.currentSiteNode.get(); current && current->id == siteNodeId)
        if (auto fresh = graph->findSiteNode(siteNodeId)) state_.currentSiteNode = *fresh;
    graph->persistPageImmediately(page, siteNodeId);
    host_.announceChange();
    host_.recomputePageFlow();
}

void StartupTiles::setLoadOnStartup(bool flag, const Uuid& pageId, const Uuid& siteNodeId, bool warm) {
    auto* graph = parts_.graph;
    if (!graph || graph->branches().empty()) return;
    const auto at = topic_lookups::findPageAt(graph->branches(), siteNodeId, pageId, true);
    if (!at) return;
    const Page& found = topic_lookups::pageAt(graph->branches(), *at);
    // Clearing a flag skips this test and the next, so a page that was unpinned or deleted while
    // flagged can still leave the set.
    if (flag && !found.isPinned()) return;
    // Closed pages and pages of closed topics never join the startup set.
    if (flag && (found.deletedAt || graph->branches()[at->branch].deletedAt)) return;
    graph->editBranch(at->branch, [&](Branch& branch) {
        Page& page = branch.siteNodes[at->node].pages[at->page];
        if (flag) {
            page.loadOnStartupAt = Date::now();
        } else {
            // The sort index goes with the flag, so a page flagged again later does not come back
            // with the place it had before.
            page.loadOnStartupAt.reset();
            page.startupSortIndex.reset();
        }
    });
    // Copied after the edit, so that what is persisted and warmed carries the new flag. The
    // position `at` stays usable because the edit changes fields of the page and moves nothing.
    const Page updated = topic_lookups::pageAt(graph->branches(), *at);
    publishPageChange(updated, siteNodeId);
    if (flag && warm && !parts_.pins.isLivePin(updated)) parts_.pins.loadPinAsLivePin(updated);
}

// Works in two independent steps: joining the set, skipped for a page already flagged, and taking
// the slot, skipped without `insertAtSlot`. Dropping a tile that is already on the dock therefore
// just moves it.
void StartupTiles::flagPageForStartup(const Uuid& pageId, const Uuid& siteNodeId,
                                      std::optional<long long> insertAtSlot) {
    const auto* graph = parts_.graph;
    const auto branch = graph ? site_node_lookups::findBranchContaining(*graph, siteNodeId) : std::nullopt;
    if (!branch) return;
    std::optional<Page> page;
    for (const auto& node : branch->siteNodes) {
        if (node.id != siteNodeId || node.deletedAt) continue;
        for (const auto& candidate : node.pages)
            if (candidate.id == pageId && !candidate.deletedAt) {
                page = candidate;
                break;
            }
        break;
    }
    if (!page) return;
    if (!page->isLoadOnStartup()) {
        // Pinning comes first because `setLoadOnStartup` refuses an unpinned page. The test before
        // it matters too, since the call is a toggle.
        if (!page->isPinned()) parts_.pins.togglePagePinned(siteNodeId, pageId);
        setLoadOnStartup(true, pageId, siteNodeId, true);
    }
    if (!insertAtSlot) return;
    auto order = currentDockOrderIds();
    // The slot counts positions after the page is taken out. With A, B, C on the dock, A dropped
    // at slot 2 leaves B, C, and inserting at 2 gives B, C, A. A slot of 9 is clamped to 2 here
    // and a negative one to 0. Without the erase a moved page would stand in the list twice.
    std::erase(order, pageId);
    const auto slot = std::clamp<long long>(*insertAtSlot, 0, static_cast<long long>(order.size()));
    order.insert(order.begin() + slot, pageId);
    reorderStartupTiles(order);
}

// Finds the page to flag in three tries: a pinned page of the node showing the URL, then the last
// viewed page when its URL matches, which is pinned in place, and last a new pinned page made for
// the URL.
void StartupTiles::flagCurrentPageForStartup() {
    const auto* graph = parts_.graph;
    const auto node = state_.currentSiteNode.get();
    if (!node || !graph) return;
    const auto branch = site_node_lookups::findBranchContaining(*graph, node->id);
    if (!branch) return;
    const auto last = node->lastViewedPage();
    const auto url = parts_.pins.shownPageURL(*node);
    if (!url) return;
    std::optional<Uuid> chosen;
    if (const auto pinned = PinKeeper::pinnedPageShowing(*node, *url)) chosen = pinned->id;
    if (!chosen && last && last->url.matchesForPageIdentity(*url)) {
        parts_.pins.togglePagePinned(node->id, last->id);
        chosen = last->id;
    }
    if (!chosen) {
        chosen = parts_.pins.addPinnedPageToSiteNode(node->id, branch->id, *url, state_.activeLiveTitle.get());
        if (!chosen) return;
        // Raised for a newly added page alone; a page pinned in place above leaves it as it is.
        parts_.pins.pinCreatedTick = parts_.pins.pinCreatedTick.get() + 1;
    }
    // `node` was copied before the pinning, so the page is looked up again. One already flagged
    // ends here and keeps its `loadOnStartupAt` time.
    if (const auto fresh = site_node_lookups::findSiteNodeById(*graph, node->id))
        for (const auto& page : fresh->activePages())
            if (page.id == *chosen && page.isLoadOnStartup()) return;
    // No warming: the page's URL is the one on screen.
    setLoadOnStartup(true, *chosen, node->id, false);
}

void StartupTiles::flagSiteNodeForStartup(const Uuid& siteNodeId, std::optional<long long> insertAtSlot) {
    const auto* graph = parts_.graph;
    const auto node = site_node_lookups::findSiteNodeById(graph, siteNodeId);
    if (!node) return;
    std::optional<Page> page = node->lastViewedPage();
    if (!page || page->deletedAt) {
        const auto live = node->activePages();
        if (live.empty()) return;
        page = live.front();
    }
    flagPageForStartup(page->id, node->id, insertAtSlot);
}

std::vector<Uuid> StartupTiles::currentDockOrderIds() const {
    const auto* graph = parts_.graph;
    if (!graph) return {};
    const auto mapId = graph->currentMapId.get();
    return StartupPreload::pageIdsOfMap(StartupPreload::items(graph->branches(), graph->liveMapIds(), mapId), mapId);
}

// Pages absent from the list keep the index they have, and pages whose index already equals their
// stamp are not written again.
void StartupTiles::reorderStartupTiles(const std::vector<Uuid>& orderedPageIds) {
    auto* graph = parts_.graph;
    if (!graph) return;
    const auto stamps = PinOrdering::reorderStamps(orderedPageIds);
    struct Stamp {
        std::size_t branch, node, page;
        std::int64_t index;
    };
    // The changes are gathered before the first edit, so the graph is not edited while the loops
    // walk its branches by reference.
    std::vector<Stamp> changed;
    const auto& branches = graph->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            for (std::size_t p = 0; p < branches[b].siteNodes[n].pages.size(); ++p) {
                const auto& page = branches[b].siteNodes[n].pages[p];
                const auto stamp = stamps.find(page.id);
                if (stamp != stamps.end() && page.startupSortIndex != stamp->second)
                    changed.push_back({b, n, p, stamp->second});
            }
    for (const auto& one : changed) {
        graph->editBranch(one.branch, [&](Branch& branch) {
            branch.siteNodes[one.node].pages[one.page].startupSortIndex = one.index;
        });
        // Read after the edit, so that the row written holds the new index.
        const SiteNode& node = graph->branches()[one.branch].siteNodes[one.node];
        graph->persistPageImmediately(node.pages[one.page], node.id);
    }
    host_.announceChange();
}

}  // namespace ombrel
