/*
 * Closes pages and site nodes by destroying their web views first, then changing the graph, then
 * writing the result, and last settling what is on show. Removing a node's last live page turns
 * into closing the node, and closing siblings runs the same node close once for each of them. The
 * graph's vectors change along the way, so records needed later are copied and positions are
 * looked up again. The published current node is a copy too and has to be replaced by hand.
 */
#include "ViewModels/Closing/SiteNodeCloser.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/WebViews/LiveWebViews.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ombrel {

namespace {

// Positions in the graph's vectors, good only until the topics or their nodes are next rearranged.
struct ClosingNodeLocation {
    std::size_t branch;
    std::size_t node;
};

/// The live site node with the id in a live topic.
std::optional<ClosingNodeLocation> locateLiveSiteNode(const std::vector<Branch>& branches, const Uuid& siteNodeId) {
    const auto at =
        topic_lookups::findSiteNodeAt(branches, siteNodeId, true, [](const Branch& b) { return !b.deletedAt; });
    if (!at) return std::nullopt;
    return ClosingNodeLocation{at->branch, at->node};
}

}  // namespace

SiteNodeCloser::SiteNodeCloser(SiteNodeCloserHost& host, SiteNodeCloserParts parts,
                               Published<std::optional<SiteNode>>& currentSiteNode)
    : host_(host), parts_(parts), currentSiteNode_(currentSiteNode) {}

bool SiteNodeCloser::isCurrent(const Uuid& siteNodeId) const {
    const auto& current = currentSiteNode_.get();
    return current && current->id == siteNodeId;
}

// A page can still carry the id of a web view that no longer exists, so the registry is asked
// before anything is destroyed.
void SiteNodeCloser::destroyBoundWebView(const Page& page) {
    if (!page.boundWebViewId) return;
    auto& registry = host_.registry();
    if (registry.getWebView(*page.boundWebViewId)) registry.destroyWebView(*page.boundWebViewId);
}

// Uses the graph without a null check, so the caller must have one, as closeSiteNode does.
void SiteNodeCloser::destroyWebViewsOf(const Uuid& siteNodeId) {
    auto& registry = host_.registry();
    for (const Uuid& webViewId : host_.graph()->getAllBoundWebViewIds(siteNodeId))
        if (registry.getWebView(webViewId)) registry.destroyWebView(webViewId);
    registry.removeWebViewsForSiteNode(siteNodeId);
    // The web view on screen is matched by its source node, which catches one that neither the
    // page bindings nor the pool led to.
    if (auto active = registry.getActiveWebView(); active && registry.getSourceSiteNode(*active) == siteNodeId)
        if (const auto activeId = registry.getWebViewId(*active)) registry.destroyWebView(*activeId);
}

std::optional<SiteNode> SiteNodeCloser::removePageFromNode(const SiteNode& siteNode, const Uuid& pageId) {
    auto* graph = host_.graph();
    if (!graph) return std::nullopt;
    const auto at = locateLiveSiteNode(graph->branches(), siteNode.id);
    if (!at) return std::nullopt;
    const SiteNode& stored = graph->branches()[at->branch].siteNodes[at->node];
    const auto page = std::find_if(stored.pages.begin(), stored.pages.end(),
                                   [&](const Page& p) { return p.id == pageId && p.isLive(); });
    // A page that is already closed or unknown leaves the node as it is, so closing twice does no
    // harm.
    if (page == stored.pages.end()) return stored;
    const Page closing = *page;

    destroyBoundWebView(closing);
    // What is kept of the page for putting its web view back goes, and a capture of it
    // still on its way.
    PageStateCache::shared().remove(pageId);
    parts_.liveWebViews.dropPendingCaptures(pageId);

    graph->editBranch(at->branch, [&](Branch& branch) {
        SiteNode& node = branch.siteNodes[at->node];
        node.removePage(pageId);
        // The closed page must not keep the id of the web view destroyed above, since its record
        // is written out below.
        for (auto& p : node.pages)
            if (p.id == pageId) p.boundWebViewId.reset();
        // The last viewed page moves only if it was the one closed. It becomes empty when no other
        // page is left to choose.
        if (node.lastViewedPageId == pageId) {
            const auto next = site_node_lookups::mostRecentlyVisitedPage(node);
            node.lastViewedPageId = next ? std::optional<Uuid>(next->id) : std::nullopt;
        }
    });
    const Branch& branch = graph->branches()[at->branch];
    const SiteNode updated = branch.siteNodes[at->node];
    for (const auto& p : updated.pages)
        if (p.id == pageId) graph->persistPageImmediately(p, updated.id);
    graph->persistSiteNodeImmediately(updated, branch.id);

    // The node closes with navigation on, so a parent comes back only if this node was on show and
    // history had no step back. The empty answer tells the caller that the node is gone.
    if (updated.activePages().empty()) {
        if (const auto parent = closeSiteNode(updated, false, true)) parts_.activation.loadPageFromNode(*parent, std::nullopt, false);
        return std::nullopt;
    }
    // The node on show is a separate copy, so without this it would still list the closed page.
    if (isCurrent(updated.id)) {
        currentSiteNode_ = updated;
        host_.recomputePageFlow();
    }
    return updated;
}

std::optional<SiteNode> SiteNodeCloser::closeSiteNode(const SiteNode& siteNode, bool includeSubtree, bool navigate) {
    auto* graph = host_.graph();
    if (!graph) return std::nullopt;
    const auto at = locateLiveSiteNode(graph->branches(), siteNode.id);
    const bool wasCurrent = isCurrent(siteNode.id);
    if (!at) {
        // A node that is no longer live in the map can still be on show; it is taken down without
        // touching the graph.
        if (wasCurrent && navigate) currentSiteNode_ = std::nullopt;
        return std::nullopt;
    }
    // Copies, because the prune changes the branch while its id and the node's fields are still
    // needed.
    const Branch before = graph->branches()[at->branch];
    const SiteNode stored = before.siteNodes[at->node];

    // Every web view showing a page of a closed node goes, the one on screen included.
    std::vector<Uuid> closing{stored.id};
    if (includeSubtree)
        for (const Uuid& id : stored.descendantIds(before, false)) closing.push_back(id);
    // Web views go before the prune, while the graph still holds the nodes whose bindings are
    // read.
    for (const Uuid& id : closing) destroyWebViewsOf(id);

    std::optional<SiteNode> parent;
    if (stored.parentId) parent = site_node_lookups::findSiteNodeById(*graph, *stored.parentId);

    graph->pruneSiteNode(stored.id, includeSubtree);
    // A subtopic the node leaves empty goes with it.
    siteNodeClosed_.emit(before.id, stored.subtopicId);
    // The branch is looked up again, since the listeners just called may have changed the graph.
    if (const auto b = graph->branchIndex(before.id)) graph->persistBranchImmediately(graph->branches()[*b]);

    if (!wasCurrent || !navigate) return std::nullopt;
    auto& navigator = parts_.historyNavigator;
    // The back flag has to be worked out anew now that the node is pruned, because the next line
    // decides by it.
    navigator.refreshNavigationFlags();
    if (navigator.canNavigateBack.get()) {
        navigator.navigateInHistory(HistoryDirection::back);
        return std::nullopt;
    }
    // A parent pruned along with it (never with the subtree: it is above) is still live.
    if (parent)
        if (auto live = site_node_lookups::findSiteNodeById(*graph, parent->id)) return live;
    currentSiteNode_ = std::nullopt;
    host_.recomputePageFlow();
    return std::nullopt;
}

void SiteNodeCloser::closeSiblingNodes(const SiteNode& siteNode) {
    auto* graph = host_.graph();
    if (!graph) return;
    const auto at = locateLiveSiteNode(graph->branches(), siteNode.id);
    if (!at) return;
    const Branch& branch = graph->branches()[at->branch];
    const SiteNode& stored = branch.siteNodes[at->node];
    // Copies are gathered first, because closing a node changes the vector this loop walks.
    // Siblings share both the parent and the subtopic.
    std::vector<SiteNode> siblings;
    for (const auto& node : branch.siteNodes)
        if (node.isLive() && node.id != stored.id && node.parentId == stored.parentId &&
            node.subtopicId == stored.subtopicId)
            siblings.push_back(node);
    int closed = 0;
    for (const auto& sibling : siblings) {
        // Gone with an earlier sibling's subtree.
        if (!site_node_lookups::findSiteNodeById(*graph, sibling.id)) continue;
        closeSiteNode(sibling, true, false);
        ++closed;
    }
}

}  // namespace ombrel
