// Live pins: a pin whose own web view still shows it opens by an instant switch; the
// pin button; and new pinned pages for addresses a site node does not hold yet.

#include "ViewModels/Pins/PinKeeper.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/Shared/ProbeDestination.h"

namespace ombrel {

using platform::logLine;

// A pin whose web view has moved on to another page is still bound but no longer live. A pin for
// page A whose view shows page B answers false here, while isAudibleBoundPin can still answer true
// for it.
bool PinKeeper::isLivePin(const Page& page) const {
    if (!page.pinnedAt || !page.boundWebViewId) return false;
    const auto view = host_.registry().getWebView(*page.boundWebViewId);
    if (!view) return false;
    const auto shown = view->url();
    return shown && page.url.matchesForPageIdentity(*shown);
}

// The pool is asked before the audio service, so a binding whose web view is no longer pooled
// answers false.
bool PinKeeper::isAudibleBoundPin(const Page& page) const {
    if (!page.pinnedAt || !page.boundWebViewId || !host_.registry().getWebView(*page.boundWebViewId)) return false;
    return AudioPlaybackService::shared().isWebViewPlaying(*page.boundWebViewId);
}

// Views are compared by their pool ids. A view on screen that the pool has no id for matches no
// page, and the page need not be pinned.
bool PinKeeper::boundWebViewIsActive(const Page& page) const {
    if (!page.boundWebViewId) return false;
    auto& registry = host_.registry();
    const auto active = registry.getActiveWebView();
    if (!active) return false;
    const auto id = registry.getWebViewId(*active);
    return id && *id == *page.boundWebViewId;
}

std::optional<SiteNode> PinKeeper::liveNodeBinding(const Uuid& webViewId) const {
    // An unbound page holds an empty id, which never equals a real one, so it cannot match.
    const auto found = findLivePage([&](const Page& page) { return page.boundWebViewId == webViewId; });
    if (!found) return std::nullopt;
    return found->second;
}

std::optional<std::pair<Page, SiteNode>> PinKeeper::findPageWithSiteNode(const Uuid& pageId) const {
    return findLivePage([&](const Page& page) { return page.id == pageId; });
}

std::optional<std::pair<Page, SiteNode>> PinKeeper::findLivePage(const std::function<bool(const Page&)>& matches) const {
    const auto* graph = host_.graph();
    // Without a map there is simply no match, so liveNodeBinding and findPageWithSiteNode need no
    // null check of their own.
    return graph ? site_node_lookups::findLivePage(*graph, matches) : std::nullopt;
}

WebViewRegistry::DisplacedWebViewDisposition PinKeeper::displacedTileSwitchDisposition() const {
    using Disposition = WebViewRegistry::DisplacedWebViewDisposition;
    auto& registry = host_.registry();
    const auto active = registry.getActiveWebView();
    if (!active) return Disposition::keep;
    const auto id = registry.getWebViewId(*active);
    if (!id) return Disposition::keep;
    // The answer rests on the binding alone. A view that should survive the switch must be bound
    // to a live page before this is asked, which is what freezing it does.
    return liveNodeBinding(*id) ? Disposition::keep : Disposition::destroy;
}

std::optional<SiteNode> PinKeeper::siteNodeHoldingPage(const Uuid& pageId) const {
    const auto* graph = host_.graph();
    if (!graph) return std::nullopt;
    const auto at = topic_lookups::findSiteNodeHoldingPage(graph->branches(), pageId);
    if (!at) return std::nullopt;
    return topic_lookups::siteNodeAt(graph->branches(), *at);
}

// Does not check what the bound view shows: stepBackToOpenerPin also comes here for a pin that
// plays sound after moving to another page.
void PinKeeper::activateLivePin(const Page& page) {
    auto& registry = host_.registry();
    const auto bound = page.boundWebViewId ? registry.getWebView(*page.boundWebViewId) : nullptr;
    const auto node = bound ? siteNodeHoldingPage(page.id) : std::nullopt;
    if (!bound || !node) {
        // Without its own web view the pin opens the ordinary way. It is never loaded
        // into a web view that belongs to another page: that page would silently lose it.
        if (const auto live = findPageWithSiteNode(page.id)) {
            parts_.activation.loadPageFromNode(live->second, page.url, false);
            return;
        }
        // Reached only when no live page has this id any more. The address then goes into the view
        // on screen, unless that is the host's fallback view or a live page owns it.
        const auto active = registry.getActiveWebView();
        if (!active || active == host_.fallbackWebView()) return;
        const auto activeId = registry.getWebViewId(*active);
        if (activeId && liveNodeBinding(*activeId)) return;
        parts_.loader.standardLoad(*active, page.url);
        return;
    }
    // The web view it replaces stays alive as the pin of whatever page it shows (a page
    // it roamed to included), before the disposition of the displaced view is asked.
    const auto& shown = state_.currentSiteNode;
    // Skipped when the pin's own view is already on screen or no site node is on show. The result
    // is dropped because a failed freeze just leaves the choice to the disposition below.
    if (const auto active = registry.getActiveWebView(); active && active != bound && shown.get())
        if (const auto activeId = registry.getWebViewId(*active); activeId && activeId != page.boundWebViewId)
            (void)freezeWebViewAsLivePin(active, shown.get()->id);
    parts_.activation.noteUserVisit(node->id);
    // Both values describe the outgoing view. Left in place, shownPageURL would prefer the old
    // address to the new node's last viewed page, and the pin button would act on the wrong page.
    state_.activeLiveURL = std::nullopt;
    state_.activeLiveTitle = std::nullopt;
    // The address really on show is reported, not the pin's: a pin for A whose view shows B
    // reports B. The page's own address serves only when the view has none.
    const Url reported = bound->url().value_or(page.url);
    // The disposition is worked out before the call runs, while the outgoing view is still the
    // active one. Asked afterwards, it would judge the pin's view instead.
    registry.setWebViewActive(*bound, displacedTileSwitchDisposition());
    registry.setSourceSiteNode(*bound, node->id);
    state_.currentSiteNode = *node;
    parts_.activation.emitTileClickOnActive(page.id, reported, node->id);
    parts_.activation.completeInstantSwitch();
}

void PinKeeper::loadPinAsLivePin(const Page& page) {
    // Closed pages are never warmed.
    const auto found = findPageWithSiteNode(page.id);
    // The page handed in supplies only its id; what gets loaded is the map's present copy with its
    // node.
    if (!found) return;
    (void)parts_.liveWebViews.loadPageInBackground(found->first, found->second);
}

void PinKeeper::tearDownLivePinWebView(const Uuid& pageId, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return;
    // Deleted site nodes are searched too, so a pin's view can still be removed after its node was
    // closed.
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, siteNodeId);
    if (!location) return;
    std::optional<Uuid> boundId;
    for (const auto& page : location->siteNode.pages)
        if (page.id == pageId) {
            boundId = page.boundWebViewId;
            break;
        }
    if (!boundId) return;
    auto& registry = host_.registry();
    const auto view = registry.getWebView(*boundId);
    // For the view on screen nothing changes at all: the binding stays as well.
    if (!view || view == registry.getActiveWebView()) return;
    // The page lets go of the view before it is destroyed, so no page points at a dead view in
    // between.
    graph->unbindWebView(pageId, siteNodeId);
    registry.destroyWebView(*boundId);
    host_.navigationStates().unregisterWebView(*boundId);
}

std::optional<Url> PinKeeper::shownPageURL(const SiteNode& node) const {
    // The live address wins whatever node is passed in, so the answer is only right for the node
    // on show.
    if (const auto& live = state_.activeLiveURL.get()) return live;
    if (const auto last = node.lastViewedPage()) return last->url;
    return std::nullopt;
}

std::optional<Page> PinKeeper::pinnedPageShowing(const SiteNode& node, const Url& url) {
    for (const auto& page : node.activePages())
        if (page.pinnedAt && page.url.matchesForPageIdentity(url)) return page;
    return std::nullopt;
}

bool PinKeeper::isActiveLivePinned() const {
    const auto& node = state_.currentSiteNode.get();
    if (!node) return false;
    const auto url = shownPageURL(*node);
    // Decided by address, not by web view: a pin that has no view loaded still counts.
    return url && pinnedPageShowing(*node, *url);
}

std::optional<PinKeeper::ActivePinTarget> PinKeeper::activePinTarget() const {
    const auto& node = state_.currentSiteNode.get();
    if (!node) return std::nullopt;
    const auto url = shownPageURL(*node);
    if (!url) return std::nullopt;
    return ActivePinTarget{node->id, *url, state_.activeLiveTitle.get()};
}

void PinKeeper::toggleActiveLivePin() {
    if (const auto target = activePinTarget()) toggleActivePin(*target);
}

// Pinned pages are looked for first. If a node holds the same address twice, one pinned and the
// other last viewed, starting with the last viewed would pin a second copy instead of unpinning
// the first.
void PinKeeper::toggleActivePin(const ActivePinTarget& target) {
    const auto* graph = host_.graph();
    const auto node = site_node_lookups::findSiteNodeById(graph, target.siteNodeId);
    if (!node) return;
    const auto branch = site_node_lookups::findBranchContaining(*graph, node->id);
    if (!branch) return;
    // A pin of the page: unpinned, and the page stays in its site node (a separate pin
    // tile of the node as much as its own page: unpinning never closes a page).
    if (const auto pinned = pinnedPageShowing(*node, target.url)) {
        togglePagePinned(node->id, pinned->id);
        return;
    }
    // No active page at this address is pinned by now. Among several unpinned copies the last
    // viewed one is preferred.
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

std::optional<Uuid> PinKeeper::addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId,
                                                       const Url& finalURL, const std::optional<std::string>& title) {
    auto* graph = host_.graph();
    if (!graph) return std::nullopt;
    // The node must still sit in the named live topic; one found only under another topic counts
    // as gone.
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId, true, [&](const Branch& topic) {
        return topic.id == branchId && topic.isLive();
    });
    if (!at) {
        logLine("📌 Pin capture: origin SiteNode " + siteNodeId.toString().substr(0, 8) +
                " no longer exists — skipping");
        return std::nullopt;
    }
    // A missing title and an empty one are treated alike: both take a name made from the address,
    // as happens when freezing passes none.
    std::string name = title.value_or("");
    if (name.empty()) name = probe::displayName(finalURL);
    const Date now = Date::now();
    Page page(finalURL, name, std::nullopt, now, now);
    // Set before the page is appended, because the map receives a copy and later changes to this
    // one would not reach it.
    page.pinnedAt = now;
    graph->editBranch(at->branch, [&](Branch& branch) { branch.siteNodes[at->node].pages.push_back(page); });
    graph->persistPageImmediately(page, siteNodeId);
    // The node on show is a separate copy without the new page. Until it is refreshed from the
    // map, isActiveLivePinned would still find no pin at this address.
    refreshNodeOnShow(graph->branches()[at->branch].siteNodes[at->node]);
    host_.announceChange();
    graph->save();
    host_.recomputePageFlow();
    return page.id;
}

}  // namespace ombrel
