// Opening a page of a site node the map holds: the page a node opens at, its opening
// (an instant switch to a live web view of it, or the ordinary activation), a roam of
// the web view on screen within the node, and the visit a click notes.

#include "ViewModels/Loading/PageActivator.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"

namespace ombrel {

using platform::logLine;

void PageActivator::noteUserVisit(const Uuid& siteNodeId) {
    if (auto* graph = host_.graph()) graph->incrementMaturity(siteNodeId);
}

std::optional<Url> PageActivator::defaultPageURL(const SiteNode& node, const std::optional<Url>& targetURL) const {
    if (targetURL) return targetURL;
    if (const auto fromLedger = parts_.history.restoreURL(node.id); fromLedger && node.findPage(*fromLedger))
        return fromLedger;
    if (const auto last = node.lastViewedPage()) return last->url;
    if (const auto recent = site_node_lookups::mostRecentlyVisitedPage(node)) return recent->url;
    return std::nullopt;
}

void PageActivator::loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch) {
    const auto live = findSiteNodeById(node.id);
    if (!live) {
        logLine("⚠️ loadPageFromNode: SiteNode " + shortId(node.id) + " is no longer in the map");
        return;
    }
    const auto url = defaultPageURL(*live, targetURL);
    if (!url) return;
    if (auto* graph = host_.graph(); !skipTouch && graph) graph->touchBranchContainingSiteNode(live->id);
    const auto page = live->findPage(*url);
    activateExistingNode(*url, *live, page ? std::optional<Uuid>(page->id) : std::nullopt);
}

bool PageActivator::instantActivateIfCached(const SiteNode& node, const std::optional<Url>& targetURL) {
    const auto url = defaultPageURL(node, targetURL);
    if (!url) return false;
    auto& registry = host_.registry();
    const auto lastViewed = node.lastViewedPage();
    auto live = registry.getLiveWebView(node.id, lastViewed ? lastViewed->boundWebViewId : std::nullopt);
    if (!live || !live->url() || !live->url()->matchesForPageIdentity(*url)) return false;
    parts_.loader.visits().ensureRegistered(live);
    registry.setWebViewActive(*live, WebViewRegistry::DisplacedWebViewDisposition::keep);
    registry.setSourceSiteNode(*live, node.id);
    if (const auto page = node.findPage(*url)) emitTileClickOnActive(page->id, *url, node.id);
    completeInstantSwitch();
    return true;
}

bool PageActivator::roamActiveWebViewToURL(const Url& url, const SiteNode& node) {
    auto& registry = host_.registry();
    auto active = registry.getActiveWebView();
    if (!active || active == host_.fallbackWebView()) return false;
    parts_.loader.visits().ensureRegistered(active);
    registry.setSourceSiteNode(*active, node.id);
    parts_.loader.standardLoad(*active, url);
    state_.activeLiveURL = url;
    state_.activeLiveTitle = std::nullopt;
    // The step is the user's: Back returns to the page the site node showed.
    auto page = node.lastViewedPage();
    if (!page) {
        const auto pages = node.activePages();
        if (!pages.empty()) page = pages.front();
    }
    if (page) parts_.history.push(url, node.id, page->id, false);
    return true;
}

}  // namespace ombrel
