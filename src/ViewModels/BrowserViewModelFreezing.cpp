// A web view that roamed to another page of its site node is kept, not thrown away, when
// it loses the screen: it becomes the live pin of the page it shows.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/FreezeDecision.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

using platform::logLine;

std::optional<BrowserViewModel::FrozenPin> BrowserViewModel::freezeWebViewAsLivePin(const WebViewPtr& webView,
                                                                                    const Uuid& siteNodeId) {
    if (!webView || !mindmap_) return std::nullopt;
    const auto liveURL = webView->url();
    if (!liveURL) return std::nullopt;
    const auto webViewId = webViewRegistry().getWebViewId(*webView);
    if (!webViewId) return std::nullopt;
    const auto branch = findBranchContaining(siteNodeId);
    const auto node = findSiteNodeById(siteNodeId);
    if (!branch || !node) return std::nullopt;

    const auto anchor = boundActivePage(siteNodeId, *webView);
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
    if (userUnpinnedPageIds.count(*target))
        logLine("\xF0\x9F\x93\x8C Freeze: NOT re-pinning " + target->toString() + " \xE2\x80\x94 user explicitly unpinned it");
    else
        pinnedNow = pinPageIfNeeded(*target, siteNodeId);
    // Bound to the page it shows, pinned or not: the binding leaves the anchor.
    mindmap_->bindWebView(*webViewId, *target, siteNodeId);
    objectWillChange_.emit();
    mindmap_->save();
    recomputePageFlow();
    return FrozenPin{*target, created || pinnedNow};
}

void BrowserViewModel::freezeOnSameDomainPromotion(const WebViewPtr& webView, const Uuid& originId,
                                                   const ProbeNavigationInfo& probe, const Url& finalURL) {
    if (!webView || probe.isPinIntent) return;
    // The page the search lands on may have a web view of its own that wandered off it:
    // that one is kept as the pin of what it shows, not left without a page when this
    // web view takes the page over.
    if (probe.beginSearchHere)
        if (const auto node = findSiteNodeById(originId))
            if (const auto page = node->findPage(finalURL); page && page->boundWebViewId)
                if (const auto roamed = registry_->getWebView(*page->boundWebViewId); roamed && roamed != webView)
                    if (const auto shows = roamed->url(); shows && !shows->matchesForPageIdentity(finalURL)) {
                        logLine("\xF0\x9F\x94\x97 Roamed-pin split: page " + shortId(page->id) + " webview roamed to " +
                                shows->redactedForLog() + " \xE2\x80\x94 freezing it as its own pin before rebinding to " +
                                finalURL.redactedForLog());
                        (void)freezeWebViewAsLivePin(roamed, originId);
                    }
    // Only a promotion that takes the screen in the site node still on show keeps the
    // web view it came from.
    const auto& shown = currentSiteNode.get();
    if (!shown || shown->id != originId || probe.isBackgroundLoad) return;
    // The page a window was opened from stays as a pin, and Back from the window leads there.
    if (const auto id = registry_->getWebViewId(*webView)) {
        const auto phase = navStateStore_->phase(*id);
        if (const auto* opening = phase.as<WebViewNavState::Phase::WindowOpenLoading>())
            if (const auto opener = registry_->getWebView(opening->openerWebViewId); opener && opener != webView)
                if (const auto pin = freezeWebViewAsLivePin(opener, originId)) {
                    showOpenInNewWindowPinHint(pin->pageId);
                    registry_->setOpenerPin(pin->pageId, *webView);
                }
    }
    // So does the page a search was begun from.
    if (probe.beginSearchHere && probe.freezeOriginWebViewId)
        if (const auto origin = registry_->getWebView(*probe.freezeOriginWebViewId); origin && origin != webView)
            if (const auto pin = freezeWebViewAsLivePin(origin, originId)) registry_->setOpenerPin(pin->pageId, *webView);
}

std::optional<Page> BrowserViewModel::openerBackPage() const {
    const auto active = registry_->getActiveWebView();
    if (!active) return std::nullopt;
    const auto pageId = registry_->openerPinPageId(*active);
    if (!pageId) return std::nullopt;
    // A closed page, or one of a closed site node or topic, is no way back.
    const auto found = findPageWithSiteNode(*pageId);
    if (!found) return std::nullopt;
    return found->first;
}

bool BrowserViewModel::stepBackToOpenerPin() {
    const auto opener = openerBackPage();
    if (!opener) return false;
    if (isLivePin(*opener) || isAudibleBoundPin(*opener)) {
        activateLivePin(*opener);
        return true;
    }
    // The web view on screen stays as the pin of the page it shows; the opener's page
    // opens the ordinary way, never in that web view, whose page would lose it again.
    if (const auto active = registry_->getActiveWebView(); active && currentSiteNode.get())
        (void)freezeWebViewAsLivePin(active, currentSiteNode.get()->id);
    const auto found = findPageWithSiteNode(opener->id);
    if (!found) return true;
    noteUserVisit(found->second.id);
    activateExistingNode(found->first.url, found->second, found->first.id);
    return true;
}

}  // namespace ombrel
