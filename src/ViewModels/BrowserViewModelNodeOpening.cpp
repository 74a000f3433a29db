// Opening a page of a site node the map holds: the page a node opens at, its opening
// (an instant switch to a live web view of it, or the ordinary activation), a roam of
// the web view on screen within the node, and the visit a click notes.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Probe/SiteNodeLookups.h"

namespace ombrel {

using platform::logLine;

void BrowserViewModel::noteUserVisit(const Uuid& siteNodeId) {
    if (mindmap_) mindmap_->incrementMaturity(siteNodeId);
}

std::optional<Url> BrowserViewModel::defaultPageURL(const SiteNode& node, const std::optional<Url>& targetURL) {
    if (targetURL) return targetURL;
    if (const auto fromLedger = history_->restoreURL(node.id); fromLedger && node.findPage(*fromLedger)) return fromLedger;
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
    if (page) history_->push(url, node.id, page->id, false);
    return true;
}

}  // namespace ombrel
