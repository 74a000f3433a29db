// Links opened in the background to be pinned: the page joins the site node on screen
// as a pending pin while its own web view loads, and ends live (bound to that web view),
// cold (a pin without a web view) or withdrawn.

#include "ViewModels/Pins/PendingPins.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

// Keeps a reference to the published site node on screen, not a copy, so what is assigned here is
// seen by the others that share the state.
PendingPins::PendingPins(PinKeeperHost& host, PageLoader& loader, PinViewState state,
                         std::function<void(const Uuid&)> revealPin)
    : host_(host), loader_(loader), currentSiteNode_(state.currentSiteNode), revealPin_(std::move(revealPin)) {}

// Collects the node's open pages that are pinned or pending and lets the decision compare the link
// with them. A pending page counts even if its pin was cleared meanwhile. With no such node the
// default decision comes back.
BackgroundPinDecision PendingPins::backgroundPinDecision(const Url& url, const Uuid& siteNodeId) const {
    const auto* graph = host_.graph();
    const auto node = site_node_lookups::findSiteNodeById(graph, siteNodeId);
    if (!node) return {};
    std::vector<BackgroundPinCandidate> candidates;
    const auto& pending = pendingPinPageIds.get();
    for (const auto& page : node->pages)
        if (!page.deletedAt && (page.pinnedAt || pending.count(page.id))) candidates.push_back({page.id, page.url});
    return BackgroundPinDecision::decide(url, candidates);
}

// Marks the page pinned in the graph at once, but writes no row: that is left to
// applyPendingPinResolution, which every end of the pin goes through. When it returns no id,
// nothing was changed and no timer was started.
std::optional<Uuid> PendingPins::createPendingPin(const Url& url, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return std::nullopt;
    const auto& branches = graph->branches();
    const auto at =
        topic_lookups::findSiteNodeAt(branches, siteNodeId, true, [](const Branch& topic) { return !topic.deletedAt; });
    if (!at) return std::nullopt;
    const std::optional<std::size_t> b = at->branch, n = at->node;
    const Date now = Date::now();
    // A page the node already holds is the one pinned: the store keeps one live page of
    // an address in a site node, so a second would never be written.
    std::optional<std::size_t> held;
    const auto& pages = branches[*b].siteNodes[*n].pages;
    for (std::size_t k = 0; k < pages.size() && !held; ++k)
        if (!pages[k].deletedAt && pages[k].url.matchesForPageIdentity(url)) held = k;
    Uuid pageId;
    if (held) {
        pageId = pages[*held].id;
        // Remembered so that a discard only unpins this page instead of deleting what the node had
        // before the link was opened.
        heldPages_.insert(pageId);
        graph->editBranch(*b, [&](Branch& branch) { branch.siteNodes[*n].pages[*held].setPinned(true, now); });
    } else {
        Page page(url, probe::displayName(url), std::nullopt, now, now);
        page.pinnedAt = now;
        pageId = page.id;
        graph->editBranch(*b, [&](Branch& branch) { branch.siteNodes[*n].pages.push_back(page); });
    }
    // The set is copied, changed and assigned back whole, so the change passes through the
    // published value.
    auto pending = pendingPinPageIds.get();
    pending.insert(pageId);
    pendingPinPageIds = std::move(pending);
    // The site node on screen is held as a copy, so without this the new pin would be in the graph
    // but not in what is shown.
    if (currentSiteNode_.get() && currentSiteNode_.get()->id == siteNodeId)
        currentSiteNode_ = graph->branches()[*b].siteNodes[*n];
    host_.announceChange();
    host_.recomputePageFlow();
    // Nothing ends it within the time: it stays a pin, without a web view of its own.
    platform::Scheduler::main().postDelayed(kBackstopSeconds, alive_.guard([this, pageId] {
        // A pin that ended within the 20 s has left the set, so the timer then does nothing. The
        // timer is not cancelled when a pin ends; this test is what makes it harmless.
        if (!pendingPinPageIds.get().count(pageId)) return;
        logLine("⏳ Pending pin backstop fired — demoting " + shortId(pageId) + " to cold");
        applyPendingPinResolution(pageId, PendingPinOutcome::cold, nullptr);
    }));
    logLine("⏳ Created pending pin " + shortId(pageId) + " in SiteNode " + shortId(siteNodeId) + " (" +
            url.redactedForLog() + ")");
    return pageId;
}

// Finds the page through the mark openURLInBackground left on the web view. The mark is cleared
// before the outcome is applied, so a second report for the same web view finds none and returns.
void PendingPins::resolvePendingPin(const platform::WebViewPtr& webView, PendingPinOutcome outcome) {
    if (!webView) return;
    auto& registry = host_.registry();
    const auto pageId = registry.pendingPinPageId(*webView);
    if (!pageId) return;
    registry.clearPendingPin(*webView);
    applyPendingPinResolution(*pageId, outcome, webView);
}

void PendingPins::applyPendingPinResolution(const Uuid& pageId, PendingPinOutcome outcome,
                                            const platform::WebViewPtr& webView) {
    // The first outcome wins. If the backstop made the pin cold at 20 s and the web view reports
    // at 21 s, the id is no longer in the set and the late report changes nothing.
    if (!pendingPinPageIds.get().count(pageId)) return;
    auto pending = pendingPinPageIds.get();
    pending.erase(pageId);
    pendingPinPageIds = std::move(pending);
    auto* graph = host_.graph();
    if (!graph) return;
    // The id and the page are copied out of the graph, because the edits further down may replace
    // the records a reference would point to.
    std::optional<Uuid> siteNodeId;
    std::optional<Page> page;
    if (const auto at = topic_lookups::findSiteNodeHoldingPage(graph->branches(), pageId)) {
        const SiteNode& node = graph->branches()[at->branch].siteNodes[at->node];
        siteNodeId = node.id;
        page = *std::find_if(node.pages.begin(), node.pages.end(),
                             [&](const Page& candidate) { return candidate.id == pageId; });
    }
    // Erased before the early return, so a page that has vanished from the graph leaves no entry
    // behind in the held set.
    const bool wasHeld = heldPages_.erase(pageId) > 0;
    if (!siteNodeId) return;
    const auto persist = [&] { persistPage(pageId, *siteNodeId); };
    switch (outcome) {
        case PendingPinOutcome::live: {
            // The web view may have ended on another address, for instance after a redirect. It is
            // then not bound, and the pin is kept without a web view, just as for `cold`.
            const auto shown = webView ? webView->url() : std::nullopt;
            if (shown && page->url.matchesForPageIdentity(*shown)) {
                // Registration comes first, since the navigation state, the binding and the audio
                // observer all need the id it returns.
                const Uuid webViewId = loader_.visits().ensureRegistered(webView);
                host_.navigationStates().registerWebView(webViewId);
                graph->bindWebView(webViewId, pageId, *siteNodeId);
                AudioPlaybackService::shared().observeWebView(webViewId, *siteNodeId);
            }
            // Written whether or not the web view was bound: the pin has existed only in memory
            // until now.
            persist();
            break;
        }
        case PendingPinOutcome::discard:
            if (wasHeld) {
                // A page the node held before stays, unpinned.
                if (const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, *siteNodeId))
                    graph->editBranch(location->branchIndex, [&](Branch& branch) {
                        for (auto& candidate : branch.siteNodes[location->siteNodeIndex].pages)
                            if (candidate.id == pageId) candidate.setPinned(false, Date::now());
                    });
                persist();
                break;
            }
            // Withdrawn like every removal: a soft delete, in memory and in its row.
            removePendingPinPage(pageId);
            break;
        // The page was already marked pinned when the pending pin was made, so only its row is
        // still to be written.
        case PendingPinOutcome::cold:
            persist();
            break;
    }
    // Read again from the graph after the outcome was applied, as the copy on screen still holds
    // the page as it was before.
    if (currentSiteNode_.get() && currentSiteNode_.get()->id == *siteNodeId)
        if (const auto fresh = site_node_lookups::findSiteNodeById(*graph, *siteNodeId)) currentSiteNode_ = *fresh;
    host_.announceChange();
    host_.recomputePageFlow();
}

void PendingPins::openURLInBackground(const Url& url, const std::optional<Url>& currentWebViewURL) {
    // Only the presence of the current address matters; its value is not used further on.
    if (!currentWebViewURL) {
        logLine("⚠️ Cannot open in background: missing current URL");
        return;
    }
    const auto shown = currentSiteNode_.get();
    const auto* graph = host_.graph();
    // The node on screen is a copy and may have left the graph, so it is looked up again. Without
    // a node the link still loads in the background, but no pending pin is made for it.
    const std::optional<Uuid> siteNodeId = shown && graph && site_node_lookups::findSiteNodeById(*graph, shown->id)
                                               ? std::optional<Uuid>(shown->id)
                                               : std::nullopt;
    if (siteNodeId) {
        const auto decision = backgroundPinDecision(url, *siteNodeId);
        // A link that is already a pin is only brought into sight, and no web view is made for it.
        if (decision.kind == BackgroundPinDecision::Kind::revealExisting && decision.pageId) {
            revealPin_(*decision.pageId);
            return;
        }
    }
    // Asked before webViewForLoad, so a refused address gets no web view and no pending pin.
    if (!PageLoader::isLoadAllowed(url, PageLoader::LoadRequester::automation)) return;
    const auto webView = loader_.webViewForLoad(url, std::nullopt).webView;
    if (!webView) return;
    auto& registry = host_.registry();
    // The observation and all the marks are set before standardLoad starts, so whatever the load
    // reports finds them in place. resolvePendingPin in particular knows the page only through the
    // pending mark.
    loader_.setupURLObservation(webView);
    registry.markAsBackgroundLoad(*webView);
    registry.markAsPinIntent(*webView);
    if (siteNodeId) {
        if (const auto pageId = createPendingPin(url, *siteNodeId)) {
            registry.markPendingPin(*webView, *pageId);
            revealPin_(*pageId);
        }
        // Recorded even when createPendingPin gave no id, so the web view still knows which node
        // it came from.
        registry.setSourceSiteNode(*webView, *siteNodeId);
    }
    loader_.standardLoad(*webView, url);
    // The page the user is on stays the one on screen: nothing here makes another active.
    host_.announceChange();
}

// Looks the page up afresh so that the row gets its state after the latest edit; a page no longer
// found is not written.
void PendingPins::persistPage(const Uuid& pageId, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return;
    if (const auto at = topic_lookups::findPageAt(graph->branches(), siteNodeId, pageId))
        graph->persistPageImmediately(topic_lookups::pageAt(graph->branches(), *at), siteNodeId);
}

void PendingPins::removePendingPinPage(const Uuid& pageId) {
    auto* graph = host_.graph();
    if (!graph) return;
    // A removal is a soft delete, in the graph and in the stored row, like every other.
    const auto at = topic_lookups::findPageAt(graph->branches(), pageId);
    // A page already closed keeps its first deletion, and nothing is written a second time.
    if (!at || topic_lookups::pageAt(graph->branches(), *at).deletedAt) return;
    graph->editBranch(at->branch, [&](Branch& branch) { branch.siteNodes[at->node].removePage(pageId); });
    // The closed row is written at once, through the map's store.
    const SiteNode& node = graph->branches()[at->branch].siteNodes[at->node];
    // The record stays in the node after its removal, so it can be found by id here and its row
    // written with the deletion in it.
    for (const auto& closed : node.pages)
        if (closed.id == pageId) graph->persistPageImmediately(closed, node.id);
    graph->save();
}

}  // namespace ombrel
