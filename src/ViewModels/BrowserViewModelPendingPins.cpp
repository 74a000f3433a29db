// Links opened in the background to be pinned: the page joins the site node on screen
// as a pending pin while its own web view loads, and ends live (bound to that web view),
// cold (a pin without a web view) or withdrawn.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/ProbeDestination.h"

#include <limits>

namespace ombrel {

using platform::logLine;

namespace {

/// Seconds after which a pin still pending becomes a cold pin.
constexpr double kPendingPinBackstopSeconds = 20.0;

}  // namespace

// The tick sets apart two requests in a row for the same page, which would otherwise be equal. At
// the largest int it goes back to 0, because adding one more would overflow.
void BrowserViewModel::raisePinReveal(const Uuid& pageId) {
    pinRevealTick_ = pinRevealTick_ == std::numeric_limits<int>::max() ? 0 : pinRevealTick_ + 1;
    pinRevealRequest = PinRevealRequest{pageId, pinRevealTick_};
}

// Weighs url against the node's undeleted pages that are pinned or still pending. A page made by
// createPendingPin has its pin time from the start; the test of the pending set also covers one
// that has lost it since. An unknown node gives the default decision.
BackgroundPinDecision BrowserViewModel::backgroundPinDecision(const Url& url, const Uuid& siteNodeId) const {
    const auto node = findSiteNodeById(siteNodeId);
    if (!node) return {};
    std::vector<BackgroundPinCandidate> candidates;
    const auto& pending = pendingPinPageIds.get();
    for (const auto& page : node->pages)
        if (!page.deletedAt && (page.pinnedAt || pending.count(page.id))) candidates.push_back({page.id, page.url});
    return BackgroundPinDecision::decide(url, candidates);
}

// Adds the page as pinned, lists it as pending and starts the timer that ends the wait. It asks
// for no save itself: the row is written when the pin is resolved. The result is empty without a
// map or a live node in a live topic.
std::optional<Uuid> BrowserViewModel::createPendingPin(const Url& url, const Uuid& siteNodeId) {
    if (!mindmap_) return std::nullopt;
    const auto& branches = mindmap_->branches();
    std::optional<std::size_t> b, n;
    // The test of n ends the outer loop too, so the first live match is kept.
    for (std::size_t i = 0; i < branches.size() && !n; ++i) {
        if (branches[i].deletedAt) continue;
        for (std::size_t j = 0; j < branches[i].siteNodes.size(); ++j)
            if (branches[i].siteNodes[j].id == siteNodeId && !branches[i].siteNodes[j].deletedAt) {
                b = i;
                n = j;
                break;
            }
    }
    if (!b || !n) return std::nullopt;
    const Date now = Date::now();
    Page page(url, probe::displayName(url), std::nullopt, now, now);
    page.pinnedAt = now;
    const Uuid pageId = page.id;
    // b and n stay valid because the map has not been changed since the search.
    mindmap_->editBranch(*b, [&](Branch& branch) { branch.siteNodes[*n].pages.push_back(page); });
    auto pending = pendingPinPageIds.get();
    pending.insert(pageId);
    pendingPinPageIds = std::move(pending);
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
        currentSiteNode = mindmap_->branches()[*b].siteNodes[*n];
    objectWillChange_.emit();
    recomputePageFlow();
    // Nothing ends it within the time: it stays a pin, without a web view of its own.
    scheduler().postDelayed(kPendingPinBackstopSeconds, alive_.guard([this, pageId] {
        // A pin resolved within the 20 seconds has already left the set, so the timer then does
        // nothing.
        if (!pendingPinPageIds.get().count(pageId)) return;
        logLine("⏳ Pending pin backstop fired — demoting " + shortId(pageId) + " to cold");
        applyPendingPinResolution(pageId, PendingPinOutcome::cold, nullptr);
    }));
    logLine("⏳ Created pending pin " + shortId(pageId) + " in SiteNode " + shortId(siteNodeId) + " (" +
            url.redactedForLog() + ")");
    return pageId;
}

// Goes from a web view to its pending page through the mark set in openURLInBackground. The mark
// is cleared before the outcome is applied, so a second call for the same web view finds none and
// returns.
void BrowserViewModel::resolvePendingPin(const WebViewPtr& webView, PendingPinOutcome outcome) {
    if (!webView) return;
    const auto pageId = registry_->pendingPinPageId(*webView);
    if (!pageId) return;
    registry_->clearPendingPin(*webView);
    applyPendingPinResolution(*pageId, outcome, webView);
}

// The first outcome to arrive wins: it takes the page out of the pending set, and a later one,
// from the timer or the web view, returns at the first check. The page stops being pending even if
// the map or the page itself is gone.
void BrowserViewModel::applyPendingPinResolution(const Uuid& pageId, PendingPinOutcome outcome,
                                                 const WebViewPtr& webView) {
    if (!pendingPinPageIds.get().count(pageId)) return;
    auto pending = pendingPinPageIds.get();
    pending.erase(pageId);
    pendingPinPageIds = std::move(pending);
    if (!mindmap_) return;
    std::optional<Uuid> siteNodeId;
    std::optional<Page> page;
    for (const auto& branch : mindmap_->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& candidate : node.pages)
                if (!siteNodeId && candidate.id == pageId) {
                    siteNodeId = node.id;
                    page = candidate;
                }
    if (!siteNodeId) return;
    // Looks the page up again instead of writing the copy above, which was taken before any
    // binding.
    const auto persist = [&] {
        for (const auto& branch : mindmap_->branches())
            for (const auto& node : branch.siteNodes)
                if (node.id == *siteNodeId)
                    for (const auto& candidate : node.pages)
                        if (candidate.id == pageId) return mindmap_->persistPageImmediately(candidate, node.id);
    };
    switch (outcome) {
        case PendingPinOutcome::live: {
            const auto shown = webView ? webView->url() : std::nullopt;
            // The web view is bound only if it still shows the pinned page. If it ended up on
            // another page, or there is no web view, the pin is written without one, just as for a
            // cold outcome.
            if (shown && page->url.matchesForPageIdentity(*shown)) {
                const Uuid webViewId = registerInPool(webView);
                navStateStore_->registerWebView(webViewId);
                mindmap_->bindWebView(webViewId, pageId, *siteNodeId);
                AudioPlaybackService::shared().observeWebView(webViewId, *siteNodeId);
            }
            persist();
            break;
        }
        // removePendingPinPage writes the row and saves by itself, so persist is not called here.
        case PendingPinOutcome::discard:
            // Withdrawn like every removal: a soft delete, in memory and in its row.
            removePendingPinPage(pageId);
            break;
        case PendingPinOutcome::cold:
            persist();
            break;
    }
    if (currentSiteNode.get() && currentSiteNode.get()->id == *siteNodeId)
        if (const auto fresh = findSiteNodeById(*siteNodeId)) currentSiteNode = *fresh;
    objectWillChange_.emit();
    recomputePageFlow();
}

// The current URL is only checked for being there; its value is not used. The search for an
// existing pin comes before any web view is made, so a link already pinned only has its pin
// revealed.
void BrowserViewModel::openURLInBackground(const Url& url, const std::optional<Url>& currentWebViewURL) {
    if (!currentWebViewURL) {
        logLine("⚠️ Cannot open in background: missing current URL");
        return;
    }
    logLine("🔗 Opening URL in background: " + url.redactedForLog() + " (pinIntent: YES)");
    const auto shown = currentSiteNode.get();
    // The node on screen counts only if the map still finds it. Without one the link loads all the
    // same, marked with pin intent but with no pending page.
    const std::optional<Uuid> siteNodeId =
        shown && findSiteNodeById(shown->id) ? std::optional<Uuid>(shown->id) : std::nullopt;
    if (siteNodeId) {
        const auto decision = backgroundPinDecision(url, *siteNodeId);
        if (decision.kind == BackgroundPinDecision::Kind::revealExisting && decision.pageId) {
            logLine("📌 Pin dedup: " + url.redactedForLog() + " is already pinned in SiteNode " + shortId(*siteNodeId) +
                    " (page " + shortId(*decision.pageId) + ") — revealing instead of duplicating");
            raisePinReveal(*decision.pageId);
            return;
        }
    }
    // A refused URL, or a failure to get a web view below, returns before createPendingPin, so no
    // pending pin is left behind without a load.
    if (!isLoadAllowed(url, LoadRequester::automation)) return;
    const auto created = webViewForLoad(url, std::nullopt);
    if (!created.webView) return;
    const auto& webView = created.webView;
    setupURLObservation(webView);
    // These marks, the pending page and the source node are all set before standardLoad, so they
    // are in place for whatever the load sets off.
    registry_->markAsBackgroundLoad(*webView);
    registry_->markAsPinIntent(*webView);
    if (siteNodeId) {
        if (const auto pageId = createPendingPin(url, *siteNodeId)) {
            // This link is what later lets resolvePendingPin find the page from the web view.
            registry_->markPendingPin(*webView, *pageId);
            raisePinReveal(*pageId);
        }
        registry_->setSourceSiteNode(*webView, *siteNodeId);
    }
    standardLoad(*webView, url);
    logLine("🌐 Loading URL in background webview: " + url.redactedForLog());
    // The page the user is on stays the one on screen: nothing here makes another active.
    objectWillChange_.emit();
}

// Closes the first page with this id. A page already closed is left alone, so a repeated call
// changes nothing.
void BrowserViewModel::removePendingPinPage(const Uuid& pageId) {
    if (!mindmap_) return;
    // A removal is a soft delete, in the graph and in the stored row, like every other.
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            for (const auto& page : branches[b].siteNodes[n].pages) {
                if (page.id != pageId) continue;
                if (page.deletedAt) return;
                mindmap_->editBranch(b, [&](Branch& branch) { branch.siteNodes[n].removePage(pageId); });
                // The closed row is written at once, through the map's store.
                const SiteNode& node = mindmap_->branches()[b].siteNodes[n];
                for (const auto& closed : node.pages)
                    if (closed.id == pageId) mindmap_->persistPageImmediately(closed, node.id);
                mindmap_->save();
                // The edit has changed the data these loops walk through, so the walk must not go
                // on after it.
                return;
            }
}

}  // namespace ombrel
