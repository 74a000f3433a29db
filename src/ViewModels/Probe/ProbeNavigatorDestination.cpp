// Where a probe's page goes relative to the site node it was started from: a
// same-site child, the nearest same-site ancestor, or a new site node.

#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <unordered_set>

namespace ombrel {

using platform::logLine;

// The first match returns, so a matching child wins even when the origin itself is on the target
// site. Without a graph, or without both an origin site node and an origin branch, the probe goes
// straight to a new site node. In the two lookups a background load is filed like any other but
// leaves the current site node and the last viewed page as they are.
ProbeDestinationResult ProbeNavigator::resolveProbeDestination(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                               const platform::WebViewPtr& webView) {
    auto& registry = host_.registry();
    auto* graph = host_.graph();
    const std::string target = site_domain::baseDomain(finalURL);

    if (graph && probe.originSiteNodeId && probe.originBranchId) {
        const Uuid originId = *probe.originSiteNodeId;
        const Uuid originBranch = *probe.originBranchId;

        // 1. An existing child of the origin on the same site.
        if (const auto child = site_node_lookups::findChildPageByDomain(*graph, finalURL, originId, originBranch)) {
            logLine("🔬 Probe destination: merging into existing child " + child->id.toString() + " (domain: " + target + ")");
            // Has to come before the last viewed page is updated below: it pins the page the child
            // still counts as last viewed, which would by then be the incoming one.
            if (!probe.isBackgroundLoad) parts_.pins.pinDisplacedVisiblePage(child->id, finalURL);
            ProbeDestinationResult result{child->id, originBranch, std::nullopt, false, false};
            if (const auto visit = parts_.loader.visits().addVisitToPage(finalURL, child->id)) {
                result.pageId = visit->page.id;
                result.addedNewPage = visit->isNewPage;
                parts_.loader.visits().bindWebViewToPage(webView, visit->page.id, child->id);
            }
            registry.setSourceSiteNode(*webView, child->id);
            if (!probe.isBackgroundLoad) {
                // Looked up again because the copy in child was taken before the visit was added.
                state_.currentSiteNode.set(findSiteNodeById(child->id));
                parts_.loader.visits().updateLastViewedPageForURL(finalURL, child->id);
            }
            return result;
        }

        // 2. The nearest ancestor on the same site, the origin first. Parent links
        // that loop back end the walk.
        std::optional<SiteNode> ancestor;
        std::unordered_set<Uuid> visited;
        // The walk starts at the origin, so a probe that stayed on its own site is filed into the
        // origin itself. If A and B name each other as parent, it visits A, then B, then fails to
        // insert A again and ends with no ancestor. A parent id that finds no node ends it the
        // same way.
        for (std::optional<Uuid> candidate = originId; candidate && visited.insert(*candidate).second;) {
            const auto node = findSiteNodeById(*candidate);
            if (!node) break;
            if (site_domain::baseDomain(node->url()) == target) {
                ancestor = node;
                break;
            }
            candidate = node->parentId;
        }
        if (ancestor) {
            logLine("🔬 Probe destination: found same-domain ancestor " + ancestor->id.toString() + " (domain: " + target + ")");
            ProbeDestinationResult result{ancestor->id, originBranch, std::nullopt, false, false};
            if (const auto visit = parts_.loader.visits().addVisitToPage(finalURL, ancestor->id)) {
                result.pageId = visit->page.id;
                // A redirect that ends on a known page with a web view keeps that web view and
                // gives up the probe's. The result still names the page.
                if (probe.isAutoRedirect && !visit->isNewPage && visit->page.boundWebViewId) {
                    logLine("♻️ Auto-redirect probe resolved to page that already has webview — skipping swap (page: " +
                            visit->page.id.toString() + ")");
                    // The viewer lets go of the web view before it is disposed, and the flag below
                    // tells the caller that webView must not be used further.
                    if (state_.probeWebView.get() == webView) state_.probeWebView = nullptr;
                    registry.disposeProbeWebView(*webView);
                    result.probeWebViewDisposed = true;
                } else {
                    // A probe that is no automatic redirect gets here even when the page already
                    // had a web view, and its own is then bound to the page.
                    parts_.loader.visits().bindWebViewToPage(webView, visit->page.id, ancestor->id);
                    registry.setSourceSiteNode(*webView, ancestor->id);
                    result.addedNewPage = visit->isNewPage;
                }
            } else {
                // No visit was recorded, so there is no page to bind, but the web view is still
                // assigned to the ancestor.
                registry.setSourceSiteNode(*webView, ancestor->id);
            }
            if (!probe.isBackgroundLoad) {
                state_.currentSiteNode.set(findSiteNodeById(ancestor->id));
                parts_.loader.visits().updateLastViewedPageForURL(finalURL, ancestor->id);
            }
            // When the ancestor is the origin, the page was just filed there, so it must not be
            // cleaned up. This runs after the current site node was moved to the ancestor.
            if (probe.isAutoRedirect && ancestor->id != originId)
                cleanUpTransientSiteNode(originId, "probe routed to ancestor " + ancestor->id.toString());
            return result;
        }
    }

    // 3. A new site node.
    logLine("🔬 Probe destination: creating new SiteNode for domain " + target);
    const auto created = parts_.loader.visits().createSiteNodeFromProbe(probe, finalURL, webView);
    return {created.siteNodeId, created.branchId, created.pageId, true, false};
}

// Checks everything that would keep the node first, then soft-deletes it, writes the rows and
// lastly destroys its web views.
void ProbeNavigator::cleanUpTransientSiteNode(const Uuid& originId, const std::string& why) {
    auto* graph = host_.graph();
    const auto transient = findSiteNodeById(originId);
    if (!transient || !graph) return;
    // Every topic is searched, so a live child keeps the node even from another branch.
    for (const auto& branch : graph->branches())
        for (const auto& node : branch.siteNodes)
            if (node.parentId == originId && node.isLive()) return;
    // A hop of the redirect holds one page; a node that holds more pages or a pin is
    // something the user kept and stays.
    const auto livePages = transient->activePages();
    // A node with no live page passes this check and the next, and is removed too.
    if (livePages.size() > 1) return;
    for (const auto& page : livePages)
        if (page.isPinned() || page.isLoadOnStartup()) return;

    logLine("🧹 Cleaning up transient SiteNode " + originId.toString().substr(0, 8) +
            " (domain: " + transient->url().effectiveHost() + ") — " + why);
    // Collected before the deletion, for the loop at the end.
    const auto boundIds = graph->getAllBoundWebViewIds(originId);
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, originId);
    if (location) {
        graph->editBranch(location->branchIndex,
                             [&](Branch& branch) { branch.siteNodes[location->siteNodeIndex].softDelete(); });
        // The rows are written at once, through the map's store, in one transaction: the
        // node's and those of the pages closed with it (pages deleted earlier keep the
        // date they were deleted on).
        const Branch& branch = graph->branches()[location->branchIndex];
        // Taken after the edit, so the row written carries the deletion.
        const SiteNode& closed = branch.siteNodes[location->siteNodeIndex];
        std::vector<Uuid> closedPages;
        // The ids come from the list read before the deletion; afterwards these pages could not be
        // told from those deleted earlier.
        for (const auto& wasLive : livePages) closedPages.push_back(wasLive.id);
        graph->persistSiteNodeWithPagesImmediately(closed, branch.id, closedPages);
    }
    // Each id leaves both the registry and the navigation states, so neither keeps an entry for a
    // web view of the closed node.
    for (const auto& webViewId : boundIds) {
        host_.registry().destroyWebView(webViewId);
        host_.navigationStates().unregisterWebView(webViewId);
    }
}

}  // namespace ombrel
