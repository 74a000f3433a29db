// Promotion: a settled probe becomes part of the map.

#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Platform/NavigationLog.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewPages.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <cstdio>

namespace ombrel {

using platform::logLine;

namespace {

// Shortens an id to its first eight characters for log lines, with "nil" standing for an absent
// one.
std::string shortOrNil(const std::optional<Uuid>& id) { return id ? id->toString().substr(0, 8) : "nil"; }

// Keeps the last six characters of the printed pointer, enough to tell web views apart in a log:
// "0x7f8a1c0042b0" becomes "0042b0". Text of six characters or fewer is returned whole.
std::string addressTail(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    const std::string s(text);
    return s.size() > 6 ? s.substr(s.size() - 6) : s;
}

}  // namespace

// Takes the settled probe out of the registry, picks a promotion case and lets that case fill the
// filed node, branch and page; one shared tail then handles history, association, activation and
// pins. Callers run settleProbe first, since without a settled probe nothing is filed. An empty
// result means no node and branch could be named, and callers pass it on to runPromotionFollowUp
// as it is.
std::optional<ProbePromotionResult> ProbeNavigator::promoteSettledProbe(const platform::WebViewPtr& webView) {
    auto& registry = host_.registry();
    auto& probeWebView = state_.probeWebView;
    auto& currentSiteNode = state_.currentSiteNode;
    // The pane is cleared only while it still shows this web view, so a newer probe put there in
    // the meantime stays on show.
    const auto finish = [&] {
        if (probeWebView.get() == webView) probeWebView = nullptr;
    };
    const auto probe = registry.consumeSettledProbe(*webView);
    const auto finalURL = webView->url();
    if (!probe || !finalURL) {
        logLine("⚠️ promoteSettledProbe: No settled probe or final URL");
        finish();
        return std::nullopt;
    }
    // A pending background pin the promotion did not take up is removed on every exit.
    const auto settlePendingPin = [&] {
        parts_.pins.pending().resolvePendingPin(webView, PendingPinOutcome::discard);
        finish();
    };
    // Once a new search has settled, what its roll-back would need is dropped, even if the checks
    // below then decline to file the page.
    if (probe->isNewSearch) state_.newSearchRestore.reset();
    if (probe::isNeverFiled(*finalURL)) {
        logLine("⚠️ promoteSettledProbe: Skipping a page the map never holds: " + finalURL->redactedForLog());
        settlePendingPin();
        return std::nullopt;
    }
    if (!finalURL->hasValidHost()) {
        logLine("⚠️ promoteSettledProbe: Skipping invalid host: " + finalURL->host().value_or("nil"));
        settlePendingPin();
        return std::nullopt;
    }

    // The page a back or forward step was aiming for is read now, because the settle tasks move
    // the navigation phase on after promotion. The history step in the tail compares it with the
    // page filed.
    std::optional<Uuid> backForwardPage;
    if (const auto webViewId = registry.getWebViewId(*webView)) {
        const auto phase = host_.navigationStates().phase(*webViewId);
        if (const auto* step = phase.as<WebViewNavState::Phase::BackForwarding>()) backForwardPage = step->targetEntry.pageId;
    }
    // Remembers which node was on show before any case below can change it. Both staleness tests
    // compare against this value, not against the node on show by then.
    const std::optional<Uuid> startNode = currentSiteNode.get() ? std::optional<Uuid>(currentSiteNode.get()->id) : std::nullopt;

    // A probe filed early already has a site node, so it bypasses the case choice and the shared
    // tail; its own method does the history, association and activation.
    if (probe->earlyPromoted) {
        auto result = promoteEarlyPromotedProbe(webView, *probe, *finalURL);
        settlePendingPin();
        return result;
    }

    const std::string finalBase = site_domain::baseDomain(*finalURL);
    const std::string clickBase = site_domain::baseDomain(probe->clickedFromHost.value_or(""));
    OMBREL_LOG(LogLevel::info, LogCategory::probe,
               "wv=" + addressTail(webView.get()) + " promote: " + probe->initialClickURL.absoluteString() + " → " +
                   finalURL->absoluteString() + " [redirects=" + std::to_string(probe->redirectChain.size()) +
                   " isNewSearch=" + (probe->isNewSearch ? "true" : "false") + " originSN=" +
                   shortOrNil(probe->originSiteNodeId) + " targetBranch=" + shortOrNil(probe->targetBranchId) +
                   "] originBase=" + clickBase + " finalBase=" + finalBase);

    // Listeners hear of the change of site before the page is filed, so they can't count on
    // finding it in the map yet.
    if (finalBase != clickBase) settledOnAnotherSite_.emit(*webView);
    std::optional<Uuid> filedNode, filedBranch, filedPage, pinCapturePage;
    bool addedNewPage = false, sameDomainInPlace = false, historyStale = false, lineageSpawn = false;

    switch (probe::choosePromotionCase(*probe, finalBase, clickBase)) {
    case probe::PromotionCase::newSearchNewTopic:
    case probe::PromotionCase::newSearchInTopic: {
        ProbePageCreationResult created;
        // The two search cases share this body: the presence of a target branch, not the case
        // label, decides whether the node joins an existing branch.
        if (probe->targetBranchId) {
            created = parts_.loader.visits().createSiteNodeFromProbeInBranch(*probe, *finalURL, webView,
                                                                             *probe->targetBranchId);
        } else {
            created = parts_.loader.visits().createSiteNodeFromProbe(*probe, *finalURL, webView);
        }
        filedNode = created.siteNodeId;
        filedBranch = created.branchId;
        filedPage = created.pageId;
        addedNewPage = true;
        break;
    }
    case probe::PromotionCase::sameDomain: {
        // The dereference relies on choosePromotionCase giving this case only to probes that have
        // an origin node.
        const Uuid origin = *probe->originSiteNodeId;
        const auto node = findSiteNodeById(origin);
        const auto* graph = host_.graph();
        const auto branch = graph ? site_node_lookups::findBranchContaining(*graph, origin) : std::nullopt;
        // The origin may have left the map during the load; then nothing is filed and the result
        // is empty. A null graph also ends here, because it leaves the branch empty, so the graph
        // can be dereferenced further down.
        if (!node || !branch) break;
        filedNode = origin;
        filedBranch = branch->id;
        // A pin leaves filedPage unset, so the tail associates the web view with the origin but
        // pushes no history. The pinned page travels in pinCapturePage instead, from which the
        // follow-up captures its title and picture.
        if (probe->isPinIntent) {
            if (const auto pending = registry.pendingPinPageId(*webView)) {
                // The pending mark is cleared before the discard that ends the promotion, so a pin
                // taken up here is no longer listed as pending by then.
                registry.clearPendingPin(*webView);
                if (state_.pendingPinPageIds.get().count(*pending))
                    parts_.pins.pending().applyPendingPinResolution(*pending, PendingPinOutcome::live, webView);
                parts_.loader.visits().bindWebViewToPage(webView, *pending, origin);
                pinCapturePage = pending;
            } else if (const auto visit = parts_.loader.visits().addVisitToPage(*finalURL, origin)) {
                parts_.pins.pinPage(origin, visit->page.id);
                parts_.loader.visits().bindWebViewToPage(webView, visit->page.id, origin);
                pinCapturePage = visit->page.id;
            }
            break;
        }
        parts_.pins.freezeOnSameDomainPromotion(webView, origin, *probe, *finalURL);
        bool filed = false;
        // A search begun in this node is recorded as a visit of its own. If no visit comes back,
        // filed stays false and the in-place handling below takes over.
        if (probe->beginSearchHere) {
            if (const auto visit = parts_.loader.visits().addVisitToPage(*finalURL, origin)) {
                parts_.loader.visits().bindWebViewToPage(webView, visit->page.id, origin);
                filedPage = visit->page.id;
                addedNewPage = visit->isNewPage;
                filed = true;
            }
        }
        if (!filed) {
            // Without a visit of its own, the load counts as movement inside the page already
            // bound to this web view. If no such page is found, the node is still reported, but no
            // history entry is made.
            if (const auto anchor = web_view_pages::boundActivePage(*graph, registry, origin, *webView)) {
                parts_.loader.visits().ensureRegistered(webView);
                filedPage = anchor->id;
                sameDomainInPlace = true;
            }
        }
        registry.setSourceSiteNode(*webView, origin);
        // Having another node on show, or none, means the user moved on during the load. The node
        // on show is then left alone and the history push is suppressed, which keeps the forward
        // entries.
        if (startNode != origin) {
            logLine("🔬 Same-domain probe is stale - NOT updating currentSiteNode");
            historyStale = true;
        } else if (!probe->isBackgroundLoad) {
            // The node is looked up again because the visit added above may have changed it; the
            // earlier copy serves only if the lookup fails.
            currentSiteNode.set(findSiteNodeById(origin).value_or(*node));
            if (probe->beginSearchHere && filed) {
                parts_.loader.visits().updateLastViewedPageForURL(*finalURL, origin);
                state_.scrollToSiteNodeId = origin;
            }
        }
        break;
    }
    case probe::PromotionCase::resolvedDestination: {
        const auto destination = resolveProbeDestination(*probe, *finalURL, webView);
        // The tail works on the web view, so it must be skipped once that view is disposed. The
        // result still names the node and branch, but reports no added page, so no page analysis
        // starts on it.
        if (destination.probeWebViewDisposed) {
            logLine("♻️ Probe webview was disposed — skipping association and activation");
            settlePendingPin();
            return ProbePromotionResult{destination.siteNodeId, destination.branchId, false, false, std::nullopt};
        }
        filedNode = destination.siteNodeId;
        filedBranch = destination.branchId;
        filedPage = destination.pageId;
        addedNewPage = destination.addedNewPage;
        lineageSpawn = probe->spawnedByPageGesture;
        break;
    }
    }

    // The common tail.
    if (!filedPage) {
        if (filedNode)
            logLine("⚠️ promoteSettledProbe: settled on siteNode " + filedNode->toString().substr(0, 8) +
                    " but no pageId — skipping history push");
    } else if (filedNode) {
        // The order matters: a stale settle never pushes, and a back or forward step that landed
        // on its target doesn't either. Going back to page P and settling on P keeps the forward
        // stack, while being redirected to page Q pushes Q.
        if (historyStale)
            logLine("⏪ Skipping history push in promoteSettledProbe - stale settle (user navigated away during load), "
                    "preserving forward stack");
        else if (backForwardPage == filedPage)
            logLine("⏪ Skipping history push in promoteSettledProbe - back/forward to same pageId " +
                    filedPage->toString().substr(0, 8));
        else
            parts_.history.push(*finalURL, *filedNode, *filedPage, lineageSpawn);
    }
    if (filedNode) registry.associateWebViewWithSiteNode(*webView, *filedNode, *finalURL);
    registry.clearBackgroundLoad(*webView);
    registry.clearPinIntent(*webView);

    // This test covers every case with an origin, whereas historyStale is set only for the
    // same-domain one. A link opened from node A while node B is now on show is therefore still
    // filed, but its web view isn't activated. A probe without an origin is never stale.
    const bool stale = probe->originSiteNodeId && probe->originSiteNodeId != startNode;
    if (stale) {
        logLine("🔬 Probe is stale (user navigated away) - NOT activating webview");
    } else if (!probe->isBackgroundLoad) {
        registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    settlePendingPin();
    if (filedNode && filedBranch)
        return ProbePromotionResult{*filedNode, *filedBranch, addedNewPage, sameDomainInPlace, pinCapturePage};
    return std::nullopt;
}

// Compares the final address with the first page of the web view's source node. On the same base
// domain the node is kept and at most gains a visit; on another one a new node is created. The
// caller settles the pending pin afterwards.
std::optional<ProbePromotionResult> ProbeNavigator::promoteEarlyPromotedProbe(const platform::WebViewPtr& webView,
                                                                             const ProbeNavigationInfo& probe,
                                                                             const Url& finalURL) {
    auto& registry = host_.registry();
    auto* graph = host_.graph();
    const auto source = registry.getSourceSiteNode(*webView);
    const auto node = source ? findSiteNodeById(*source) : std::nullopt;
    if (!node || node->pages.empty() || !graph) {
        registry.clearBackgroundLoad(*webView);
        return std::nullopt;
    }
    const Page& first = node->pages.front();
    const std::string earlyBase = site_domain::baseDomain(first.url);
    const std::string finalBase = site_domain::baseDomain(finalURL);
    if (earlyBase == finalBase) {
        registry.associateWebViewWithSiteNode(*webView, *source, finalURL);
        // An address identical to the first page's needs no second visit and no history entry, so
        // only the association above is refreshed.
        if (first.url.absoluteString() != finalURL.absoluteString()) {
            if (const auto visit = parts_.loader.visits().addVisitToPage(finalURL, *source)) {
                if (const auto webViewId = registry.getWebViewId(*webView)) {
                    // Unbinding comes first: if the visit turned out to be the first page itself,
                    // the reverse order would leave it with no web view.
                    graph->unbindWebView(first.id, *source);
                    graph->bindWebView(*webViewId, visit->page.id, *source);
                }
                parts_.history.push(finalURL, *source, visit->page.id, false);
            }
            parts_.loader.visits().updateLastViewedPageForURL(finalURL, *source);
        }
        registry.clearBackgroundLoad(*webView);
        const auto branch = site_node_lookups::findBranchContaining(*graph, *source);
        if (!branch) return std::nullopt;
        // No added page is reported, even after a visit was recorded, so the follow-up starts no
        // page analysis for it.
        return ProbePromotionResult{*source, branch->id, false, false, std::nullopt};
    }
    logLine("🔬 Early-promoted probe redirected to different domain: " + earlyBase + " -> " + finalBase);
    // The early node stays in the map with its pages; the first bound page found gives up its web
    // view before the new node is made.
    for (const auto& page : node->pages)
        if (page.boundWebViewId) {
            graph->unbindWebView(page.id, *source);
            break;
        }
    const auto created = parts_.loader.visits().createSiteNodeFromProbe(probe, finalURL, webView);
    if (created.pageId)
        parts_.history.push(finalURL, created.siteNodeId, *created.pageId, probe.spawnedByPageGesture);
    registry.associateWebViewWithSiteNode(*webView, created.siteNodeId, finalURL);
    // The source must move to the new node, because this method finds a web view's node through
    // it.
    registry.setSourceSiteNode(*webView, created.siteNodeId);
    registry.clearBackgroundLoad(*webView);
    if (!probe.isBackgroundLoad) registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    logLine("🔬 Created new SiteNode for cross-domain redirect: " + finalBase + " (id: " + created.siteNodeId.toString() +
            ")");
    return ProbePromotionResult{created.siteNodeId, created.branchId, true, false, std::nullopt};
}

}  // namespace ombrel
