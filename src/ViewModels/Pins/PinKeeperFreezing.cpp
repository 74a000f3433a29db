// A web view that roamed to another page of its site node is kept, not thrown away, when
// it loses the screen: it becomes the live pin of the page it shows.

#include "ViewModels/Pins/PinKeeper.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewEntry.h"
#include "Services/Webviews/FreezeDecision.h"
#include "Services/Webviews/WebViewPages.h"
#include "ViewModels/Loading/PageActivator.h"

namespace ombrel {

std::optional<PinKeeper::FrozenPin> PinKeeper::freezeWebViewAsLivePin(const platform::WebViewPtr& webView,
                                                                      const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!webView || !graph) return std::nullopt;
    const auto liveURL = webView->url();
    if (!liveURL) return std::nullopt;
    auto& registry = host_.registry();
    const auto webViewId = registry.getWebViewId(*webView);
    if (!webViewId) return std::nullopt;
    const auto branch = site_node_lookups::findBranchContaining(*graph, siteNodeId);
    const auto node = site_node_lookups::findSiteNodeById(*graph, siteNodeId);
    if (!branch || !node) return std::nullopt;

    const auto anchor = web_view_pages::boundActivePage(*graph, registry, siteNodeId, *webView);
    const auto candidates = node->activePages();
    std::vector<Url> candidateURLs;
    for (const auto& page : candidates) candidateURLs.push_back(page.url);
    const auto decision =
        FreezeDecision::decide(*liveURL, anchor ? std::optional<Url>(anchor->url) : std::nullopt, candidateURLs);
    std::optional<Uuid> target;
    bool created = false;
    switch (decision.kind) {
        case FreezeDecision::Kind::anchor: target = anchor->id; break;
        case FreezeDecision::Kind::candidate: target = candidates[decision.candidateIndex].id; break;
        case FreezeDecision::Kind::newPin:
            target = addPinnedPageToSiteNode(siteNodeId, branch->id, *liveURL, std::nullopt);
            created = target.has_value();
            break;
    }
    if (!target) return std::nullopt;

    bool pinnedNow = false;
    if (!userUnpinnedPageIds.count(*target)) pinnedNow = pinPageIfNeeded(*target, siteNodeId);
    // Bound to the page it shows, pinned or not: the binding leaves the anchor.
    graph->bindWebView(*webViewId, *target, siteNodeId);
    host_.announceChange();
    graph->save();
    host_.recomputePageFlow();
    return FrozenPin{*target, created || pinnedNow};
}

void PinKeeper::freezeOnSameDomainPromotion(const platform::WebViewPtr& webView, const Uuid& originId,
                                            const ProbeNavigationInfo& probe, const Url& finalURL) {
    if (!webView || probe.isPinIntent) return;
    auto& registry = host_.registry();
    const auto* graph = host_.graph();
    // The page the search lands on may have a web view of its own that wandered off it:
    // that one is kept as the pin of what it shows, not left without a page when this
    // web view takes the page over.
    if (probe.beginSearchHere && graph)
        if (const auto node = site_node_lookups::findSiteNodeById(*graph, originId))
            if (const auto page = node->findPage(finalURL); page && page->boundWebViewId)
                if (const auto roamed = registry.getWebView(*page->boundWebViewId); roamed && roamed != webView)
                    if (const auto shows = roamed->url(); shows && !shows->matchesForPageIdentity(finalURL))
                        (void)freezeWebViewAsLivePin(roamed, originId);
    // Only a promotion that takes the screen in the site node still on show keeps the
    // web view it came from.
    const auto& shown = state_.currentSiteNode.get();
    if (!shown || shown->id != originId || probe.isBackgroundLoad) return;
    // The page a window was opened from stays as a pin, and Back from the window leads there.
    if (const auto id = registry.getWebViewId(*webView)) {
        const auto phase = host_.navigationStates().phase(*id);
        if (const auto* opening = phase.as<WebViewNavState::Phase::WindowOpenLoading>())
            if (const auto opener = registry.getWebView(opening->openerWebViewId); opener && opener != webView)
                if (const auto pin = freezeWebViewAsLivePin(opener, originId)) {
                    tips_.showOpenInNewWindowPinHint(pin->pageId);
                    registry.setOpenerPin(pin->pageId, *webView);
                    windowOpenerKept_.emit(*webView, *pin);
                }
    }
    // So does the page a search was begun from.
    if (probe.beginSearchHere && probe.freezeOriginWebViewId)
        if (const auto origin = registry.getWebView(*probe.freezeOriginWebViewId); origin && origin != webView)
            if (const auto pin = freezeWebViewAsLivePin(origin, originId)) registry.setOpenerPin(pin->pageId, *webView);
}

std::optional<Page> PinKeeper::openerBackPage() const {
    auto& registry = host_.registry();
    const auto active = registry.getActiveWebView();
    if (!active) return std::nullopt;
    const auto pageId = registry.openerPinPageId(*active);
    if (!pageId) return std::nullopt;
    // A closed page, or one of a closed site node or topic, is no way back.
    const auto found = findPageWithSiteNode(*pageId);
    if (!found) return std::nullopt;
    return found->first;
}

bool PinKeeper::stepBackToOpenerPin() {
    const auto opener = openerBackPage();
    if (!opener) return false;
    if (isLivePin(*opener) || isAudibleBoundPin(*opener)) {
        activateLivePin(*opener);
        return true;
    }
    // The web view on screen stays as the pin of the page it shows; the opener's page
    // opens the ordinary way, never in that web view, whose page would lose it again.
    if (const auto active = host_.registry().getActiveWebView(); active && state_.currentSiteNode.get())
        (void)freezeWebViewAsLivePin(active, state_.currentSiteNode.get()->id);
    const auto found = findPageWithSiteNode(opener->id);
    if (!found) return true;
    parts_.activation.noteUserVisit(found->second.id);
    parts_.activation.activateExistingNode(found->first.url, found->second, found->first.id);
    return true;
}

}  // namespace ombrel
