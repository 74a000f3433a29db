/*
 * Finds out whether a pinned page still has a web view of its own, switches the viewer to that
 * view or tears it down, and pins or unpins the address on screen. Page and view are tied by
 * boundWebViewId, which may name a view the registry no longer has, so code that needs the view
 * looks the id up first. Pin toggling runs from shownPageURL through activePinTarget to
 * toggleActivePin, which adds a page when the node has none at that address. Nodes and pages are
 * handed out as copies, so changes go through mindmap_ by id or index.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/ProbeDestination.h"

namespace ombrel {

using platform::logLine;

// Being bound is not enough: the view must show the page's own address at this moment. A pin whose
// view has moved to another address, or reports none, gives false.
bool BrowserViewModel::isLivePin(const Page& page) const {
    if (!page.pinnedAt || !page.boundWebViewId) return false;
    const auto view = registry_->getWebView(*page.boundWebViewId);
    if (!view) return false;
    const auto shown = view->url();
    return shown && page.url.matchesForPageIdentity(*shown);
}

// Unlike isLivePin, this compares no address, so a pin whose view has roamed elsewhere can still
// count as audible.
bool BrowserViewModel::isAudibleBoundPin(const Page& page) const {
    if (!page.pinnedAt || !page.boundWebViewId || !registry_->getWebView(*page.boundWebViewId)) return false;
    return AudioPlaybackService::shared().isWebViewPlaying(*page.boundWebViewId);
}

bool BrowserViewModel::boundWebViewIsActive(const Page& page) const {
    if (!page.boundWebViewId) return false;
    const auto active = registry_->getActiveWebView();
    if (!active) return false;
    const auto id = registry_->getWebViewId(*active);
    return id && *id == *page.boundWebViewId;
}

std::optional<SiteNode> BrowserViewModel::liveNodeBinding(const Uuid& webViewId) const {
    const auto found = findLivePage([&](const Page& page) { return page.boundWebViewId == webViewId; });
    if (!found) return std::nullopt;
    return found->second;
}

// Destroy is the answer only for a registered active view that no live page is bound to. With no
// active view, or one without an id, the answer is keep.
WebViewRegistry::DisplacedWebViewDisposition BrowserViewModel::displacedTileSwitchDisposition() const {
    using Disposition = WebViewRegistry::DisplacedWebViewDisposition;
    const auto active = registry_->getActiveWebView();
    if (!active) return Disposition::keep;
    const auto id = registry_->getWebViewId(*active);
    if (!id) return Disposition::keep;
    return liveNodeBinding(*id) ? Disposition::keep : Disposition::destroy;
}

// Nothing here checks deletedAt, so a page in a deleted node or branch is found too, unlike in
// addPinnedPageToSiteNode.
std::optional<SiteNode> BrowserViewModel::siteNodeHoldingPage(const Uuid& pageId) const {
    if (!mindmap_) return std::nullopt;
    for (const auto& branch : mindmap_->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (page.id == pageId) return node;
    return std::nullopt;
}

void BrowserViewModel::activateLivePin(const Page& page) {
    const auto bound = page.boundWebViewId ? registry_->getWebView(*page.boundWebViewId) : nullptr;
    const auto node = bound ? siteNodeHoldingPage(page.id) : std::nullopt;
    if (!bound || !node) {
        // Without its own web view the pin opens the ordinary way. It is never loaded
        // into a web view that belongs to another page: that page would silently lose it.
        if (const auto live = findPageWithSiteNode(page.id)) {
            // The false leaves skipTouch off, so loadPageFromNode also touches the branch holding
            // the node.
            loadPageFromNode(live->second, page.url, false);
            return;
        }
        // No live record holds the page, so its address may only go into the active view, and only
        // if that is neither the fallback view nor bound to a live page. A view without an id
        // cannot be bound and passes.
        const auto active = registry_->getActiveWebView();
        if (!active || active == fallbackWebView_) return;
        const auto activeId = registry_->getWebViewId(*active);
        if (activeId && liveNodeBinding(*activeId)) return;
        standardLoad(*active, page.url);
        return;
    }
    // The web view it replaces stays alive as the pin of whatever page it shows (a page
    // it roamed to included), before the disposition of the displaced view is asked.
    if (const auto active = registry_->getActiveWebView(); active && active != bound && currentSiteNode.get())
        if (const auto activeId = registry_->getWebViewId(*active); activeId && activeId != page.boundWebViewId)
            (void)freezeWebViewAsLivePin(active, currentSiteNode.get()->id);
    noteUserVisit(node->id);
    // shownPageURL prefers this value to the node's last viewed page, so the outgoing view's
    // address must not linger past the switch.
    activeLiveURL = std::nullopt;
    activeLiveTitle = std::nullopt;
    // The view may have roamed from the pinned address, so the click reports what it really shows;
    // page.url serves only when the view has no address.
    const Url reported = bound->url().value_or(page.url);
    // The disposition is worked out as an argument, before the call runs, so it still judges the
    // outgoing view and not the one being activated.
    registry_->setWebViewActive(*bound, displacedTileSwitchDisposition());
    registry_->setSourceSiteNode(*bound, node->id);
    currentSiteNode = *node;
    emitTileClickOnActive(page.id, reported, node->id);
    completeInstantSwitch();
}

void BrowserViewModel::loadPinAsLivePin(const Page& page) {
    // Closed pages are never warmed.
    const auto found = findPageWithSiteNode(page.id);
    if (!found) return;
    liveWebViews_->loadPageInBackground(found->first, found->second);
}

// The lookup includes deleted nodes, so a pin's view can still be torn down after its node was
// closed.
void BrowserViewModel::tearDownLivePinWebView(const Uuid& pageId, const Uuid& siteNodeId) {
    if (!mindmap_) return;
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location) return;
    std::optional<Uuid> boundId;
    for (const auto& page : location->siteNode.pages)
        if (page.id == pageId) {
            boundId = page.boundWebViewId;
            break;
        }
    if (!boundId) return;
    const auto view = registry_->getWebView(*boundId);
    // The view on screen is left alone, and its page keeps the binding.
    if (!view || view == registry_->getActiveWebView()) return;
    // Unbinding comes before destruction, so the page never points at a view that is already gone.
    mindmap_->unbindWebView(pageId, siteNodeId);
    registry_->destroyWebView(*boundId);
    navStateStore_->unregisterWebView(*boundId);
}

std::optional<Url> BrowserViewModel::shownPageURL(const SiteNode& node) const {
    if (const auto& live = activeLiveURL.get()) return live;
    if (const auto last = node.lastViewedPage()) return last->url;
    return std::nullopt;
}

std::optional<Page> BrowserViewModel::pinnedPageShowing(const SiteNode& node, const Url& url) {
    for (const auto& page : node.activePages())
        if (page.pinnedAt && page.url.matchesForPageIdentity(url)) return page;
    return std::nullopt;
}

// Goes by address, not by binding: a pinned page counts even if it has no web view.
bool BrowserViewModel::isActiveLivePinned() const {
    const auto& node = currentSiteNode.get();
    if (!node) return false;
    const auto url = shownPageURL(*node);
    return url && pinnedPageShowing(*node, *url);
}

std::optional<BrowserViewModel::ActivePinTarget> BrowserViewModel::activePinTarget() const {
    const auto& node = currentSiteNode.get();
    if (!node) return std::nullopt;
    const auto url = shownPageURL(*node);
    if (!url) return std::nullopt;
    return ActivePinTarget{node->id, *url, activeLiveTitle.get()};
}

void BrowserViewModel::toggleActiveLivePin() {
    if (const auto target = activePinTarget()) toggleActivePin(*target);
}

// Suppose the node holds A pinned and B unpinned. A target at A unpins it, one at B pins it, and
// one at C adds a new pinned page. Pinned pages are tried first, so when a pinned and an unpinned
// page share the address, the pinned one is toggled and no second pin arises.
void BrowserViewModel::toggleActivePin(const ActivePinTarget& target) {
    const auto node = findSiteNodeById(target.siteNodeId);
    if (!node) return;
    const auto branch = findBranchContaining(node->id);
    if (!branch) return;
    // A pin of the page: unpinned, and the page stays in its site node (a separate pin
    // tile of the node as much as its own page: unpinning never closes a page).
    if (const auto pinned = pinnedPageShowing(*node, target.url)) {
        togglePagePinned(node->id, pinned->id);
        return;
    }
    if (const auto last = node->lastViewedPage(); last && last->url.matchesForPageIdentity(target.url)) {
        togglePagePinned(node->id, last->id);
        return;
    }
    // An unpinned page of the node at that address, other than the last viewed one.
    for (const auto& page : node->activePages())
        if (page.url.matchesForPageIdentity(target.url)) {
            togglePagePinned(node->id, page.id);
            return;
        }
    // The address on screen is no page of the node yet: a new pinned page.
    addPinnedPageToSiteNode(node->id, branch->id, target.url, target.title);
    pinCreatedTick = pinCreatedTick.get() + 1;
}

std::optional<Uuid> BrowserViewModel::addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId,
                                                            const Url& finalURL,
                                                            const std::optional<std::string>& title) {
    if (!mindmap_) return std::nullopt;
    const auto& branches = mindmap_->branches();
    // Positions are kept because editBranch takes an index. The node must sit undeleted in the
    // named branch; one found only in another branch counts as gone.
    std::optional<std::size_t> b, n;
    for (std::size_t i = 0; i < branches.size() && !b; ++i)
        if (branches[i].id == branchId && !branches[i].deletedAt) b = i;
    if (b)
        for (std::size_t j = 0; j < branches[*b].siteNodes.size() && !n; ++j)
            if (branches[*b].siteNodes[j].id == siteNodeId && !branches[*b].siteNodes[j].deletedAt) n = j;
    if (!b || !n) {
        logLine("📌 Pin capture: origin SiteNode " + siteNodeId.toString().substr(0, 8) +
                " no longer exists — skipping");
        return std::nullopt;
    }
    // A missing title and an empty one are treated alike: the name then comes from the address.
    std::string name = title.value_or("");
    if (name.empty()) name = probe::displayName(finalURL);
    const Date now = Date::now();
    Page page(finalURL, name, std::nullopt, now, now);
    page.pinnedAt = now;
    mindmap_->editBranch(*b, [&](Branch& branch) { branch.siteNodes[*n].pages.push_back(page); });
    mindmap_->persistPageImmediately(page, siteNodeId);
    // currentSiteNode holds a copy, so it is read again from the map after the edit; otherwise it
    // would lack the new page.
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
        currentSiteNode = mindmap_->branches()[*b].siteNodes[*n];
    objectWillChange_.emit();
    mindmap_->save();
    recomputePageFlow();
    logLine("📌 Pin capture: added pinned page " + page.id.toString().substr(0, 8) + " to SiteNode " +
            siteNodeId.toString().substr(0, 8) + " (" + finalURL.redactedForLog() + ")");
    return page.id;
}

}  // namespace ombrel
