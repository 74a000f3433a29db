// Closing pages and site nodes: one page of a site node, a site node (with or without
// its subtree), the siblings of a site node; and the small openings the window's
// clicks use (a visit noted, a node's page loaded or switched to at once).

#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Probe/SiteNodeLookups.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

namespace {

struct NodeLocation {
    std::size_t branch;
    std::size_t node;
};

/// The live site node with the id in a live topic.
std::optional<NodeLocation> locateLive(const std::vector<Branch>& branches, const Uuid& siteNodeId) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        if (branches[b].deletedAt) continue;
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (nodes[n].id == siteNodeId && !nodes[n].deletedAt) return NodeLocation{b, n};
    }
    return std::nullopt;
}

}  // namespace

void BrowserViewModel::noteUserVisit(const Uuid& siteNodeId) {
    if (mindmap_) mindmap_->incrementMaturity(siteNodeId);
}

void BrowserViewModel::destroyBoundWebView(const Page& page) {
    if (!page.boundWebViewId) return;
    if (registry_->getWebView(*page.boundWebViewId)) registry_->destroyWebView(*page.boundWebViewId);
}

std::optional<SiteNode> BrowserViewModel::removePageFromNode(const SiteNode& siteNode, const Uuid& pageId) {
    if (!mindmap_) return std::nullopt;
    const auto at = locateLive(mindmap_->branches(), siteNode.id);
    if (!at) return std::nullopt;
    const SiteNode& stored = mindmap_->branches()[at->branch].siteNodes[at->node];
    const auto page = std::find_if(stored.pages.begin(), stored.pages.end(),
                                   [&](const Page& p) { return p.id == pageId && p.isLive(); });
    if (page == stored.pages.end()) {
        logLine("⚠️ Could not find page to remove: " + pageId.toString());
        return stored;
    }
    const Page closing = *page;

    destroyBoundWebView(closing);
    PageStateCache::shared().remove(pageId);
    liveWebViews_->dropPendingCaptures(pageId);

    mindmap_->editBranch(at->branch, [&](Branch& branch) {
        SiteNode& node = branch.siteNodes[at->node];
        node.removePage(pageId);
        for (auto& p : node.pages)
            if (p.id == pageId) p.boundWebViewId.reset();
        if (node.lastViewedPageId == pageId) {
            const auto next = site_node_lookups::mostRecentlyVisitedPage(node);
            node.lastViewedPageId = next ? std::optional<Uuid>(next->id) : std::nullopt;
        }
    });
    const Branch& branch = mindmap_->branches()[at->branch];
    const SiteNode updated = branch.siteNodes[at->node];
    for (const auto& p : updated.pages)
        if (p.id == pageId) mindmap_->persistPageImmediately(p, updated.id);
    mindmap_->persistSiteNodeImmediately(updated, branch.id);

    if (updated.activePages().empty()) {
        logLine("🗑️ Last page of SiteNode " + shortId(updated.id) + " closed, closing the SiteNode");
        if (const auto parent = closeSiteNode(updated, false, true)) loadPageFromNode(*parent, std::nullopt, false);
        return std::nullopt;
    }
    if (currentSiteNode.get() && currentSiteNode.get()->id == updated.id) {
        currentSiteNode = updated;
        recomputePageFlow();
    }
    return updated;
}

std::optional<SiteNode> BrowserViewModel::closeSiteNode(const SiteNode& siteNode, bool includeSubtree, bool navigate) {
    if (!mindmap_) return std::nullopt;
    const auto at = locateLive(mindmap_->branches(), siteNode.id);
    const bool wasCurrent = currentSiteNode.get() && currentSiteNode.get()->id == siteNode.id;
    if (!at) {
        if (wasCurrent && navigate) currentSiteNode = std::nullopt;
        return std::nullopt;
    }
    const Branch before = mindmap_->branches()[at->branch];
    const SiteNode stored = before.siteNodes[at->node];

    // Every web view showing a page of a closed node goes, the one on screen included.
    std::vector<Uuid> closing{stored.id};
    if (includeSubtree)
        for (const Uuid& id : stored.descendantIds(before, false)) closing.push_back(id);
    for (const Uuid& id : closing) {
        for (const Uuid& webViewId : mindmap_->getAllBoundWebViewIds(id))
            if (registry_->getWebView(webViewId)) registry_->destroyWebView(webViewId);
        registry_->removeWebViewsForSiteNode(id);
        if (auto active = registry_->getActiveWebView(); active && registry_->getSourceSiteNode(*active) == id)
            if (const auto activeId = registry_->getWebViewId(*active)) registry_->destroyWebView(*activeId);
    }

    std::optional<SiteNode> parent;
    if (stored.parentId) parent = findSiteNodeById(*stored.parentId);

    mindmap_->pruneSiteNode(stored.id, includeSubtree);
    // A subtopic the node leaves empty goes with it.
    topicUpkeep().subtopics().pruneEmptySubtopics(before.id, stored.subtopicId);
    if (const auto b = mindmap_->branchIndex(before.id)) mindmap_->persistBranchImmediately(mindmap_->branches()[*b]);

    if (!wasCurrent || !navigate) return std::nullopt;
    refreshNavigationFlags();
    if (canNavigateInDirection(HistoryDirection::back)) {
        navigateInHistory(HistoryDirection::back);
        return std::nullopt;
    }
    // A parent pruned along with it (never with the subtree: it is above) is still live.
    if (parent && findSiteNodeById(parent->id)) return findSiteNodeById(parent->id);
    currentSiteNode = std::nullopt;
    recomputePageFlow();
    return std::nullopt;
}

void BrowserViewModel::closeSiblingNodes(const SiteNode& siteNode) {
    if (!mindmap_) return;
    const auto at = locateLive(mindmap_->branches(), siteNode.id);
    if (!at) return;
    const Branch& branch = mindmap_->branches()[at->branch];
    const SiteNode& stored = branch.siteNodes[at->node];
    std::vector<SiteNode> siblings;
    for (const auto& node : branch.siteNodes)
        if (node.isLive() && node.id != stored.id && node.parentId == stored.parentId &&
            node.subtopicId == stored.subtopicId)
            siblings.push_back(node);
    int closed = 0;
    for (const auto& sibling : siblings) {
        if (!findSiteNodeById(sibling.id)) continue;  // went with an earlier sibling's subtree
        closeSiteNode(sibling, true, false);
        ++closed;
    }
    logLine("🗑️ Closed " + std::to_string(closed) + " sibling SiteNode(s)");
}

std::optional<Url> BrowserViewModel::defaultPageURL(const SiteNode& node, const std::optional<Url>& targetURL) {
    if (targetURL) return targetURL;
    if (const auto fromLedger = ledgerRestoreURL(node.id); fromLedger && node.findPage(*fromLedger)) return fromLedger;
    if (const auto last = node.lastViewedPage()) return last->url;
    if (const auto recent = site_node_lookups::mostRecentlyVisitedPage(node)) return recent->url;
    return std::nullopt;
}

void BrowserViewModel::loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch) {
    const auto live = findSiteNodeById(node.id);
    if (!live) {
        logLine("⚠️ loadPageFromNode: SiteNode " + shortId(node.id) + " is no longer in the map");
        return;
    }
    const auto url = defaultPageURL(*live, targetURL);
    if (!url) return;
    if (!skipTouch && mindmap_) mindmap_->touchBranchContainingSiteNode(live->id);
    const auto page = live->findPage(*url);
    activateExistingNode(*url, *live, page ? std::optional<Uuid>(page->id) : std::nullopt);
}

bool BrowserViewModel::instantActivateIfCached(const SiteNode& node, const std::optional<Url>& targetURL) {
    const auto url = defaultPageURL(node, targetURL);
    if (!url) return false;
    const auto lastViewed = node.lastViewedPage();
    auto live = registry_->getLiveWebView(node.id, lastViewed ? lastViewed->boundWebViewId : std::nullopt);
    if (!live || !live->url() || !live->url()->matchesForPageIdentity(*url)) return false;
    ensureRegistered(live);
    registry_->setWebViewActive(*live, WebViewRegistry::DisplacedWebViewDisposition::keep);
    registry_->setSourceSiteNode(*live, node.id);
    if (const auto page = node.findPage(*url)) emitTileClickOnActive(page->id, *url, node.id);
    completeInstantSwitch();
    return true;
}

bool BrowserViewModel::roamActiveWebViewToURL(const Url& url, const SiteNode& node) {
    auto active = registry_->getActiveWebView();
    if (!active || active == fallbackWebView_) return false;
    ensureRegistered(active);
    registry_->setSourceSiteNode(*active, node.id);
    standardLoad(*active, url);
    activeLiveURL = url;
    activeLiveTitle = std::nullopt;
    // The step is the user's: Back returns to the page the site node showed.
    auto page = node.lastViewedPage();
    if (!page) {
        const auto pages = node.activePages();
        if (!pages.empty()) page = pages.front();
    }
    if (page) pushToNavigationHistory(url, node.id, page->id, false);
    return true;
}

}  // namespace ombrel
