// Switching the viewer to a known page, the web view the page pane shows, and the
// navigation states' side effects.

#include "ViewModels/Loading/PageActivator.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Platform/NavigationLog.h"
#include "Platform/Scheduler.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationSideEffect.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/WebViews/LiveWebViews.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using Disposition = WebViewRegistry::DisplacedWebViewDisposition;
using Phase = WebViewNavState::Phase;

namespace {

/// Same site: the base domains of the two site keys are equal ("filesystem" for files).
bool sameSite(const std::optional<Url>& a, const Url& b) {
    // A missing address is compared as an empty Url, so it needs no case of its own and matches
    // only an address with the same key.
    return SiteIdentity::domainKey(a.value_or(Url())) == SiteIdentity::domainKey(b);
}

std::string urlText(const std::optional<Url>& url) { return url ? url->redactedForLog() : "nil"; }

}  // namespace

PageActivator::PageActivator(PageActivatorHost& host, PageActivatorParts parts, PageActivatorViewState state)
    : host_(host), parts_(parts), state_(state) {}

std::optional<SiteNode> PageActivator::findSiteNodeById(const Uuid& id) const {
    return site_node_lookups::findSiteNodeById(host_.graph(), id);
}

// Returns the step to take: back[0] gives -1, back[2] gives -3, forward[0] gives 1, and 0 is never
// returned. The lists must therefore run from the nearest entry outwards. The back list is
// searched first, so a page found in both gives a step back. The target has to be normalized
// without its fragment by the caller.
std::optional<int> PageActivator::findInBackForwardList(const platform::WebView& webView,
                                                        const std::string& targetNormalized) {
    const auto back = webView.backList();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].url.normalizedWithoutFragment() == targetNormalized) return -static_cast<int>(i + 1);
    const auto forward = webView.forwardList();
    for (std::size_t i = 0; i < forward.size(); ++i)
        if (forward[i].url.normalizedWithoutFragment() == targetNormalized) return static_cast<int>(i + 1);
    return std::nullopt;
}

// Closes a switch that needs no network load: it ends the loading indication, settles the
// navigation state and announces the change. One activation may run it twice, which does no more
// than repeat those steps.
void PageActivator::completeInstantSwitch() {
    parts_.loader.resetLoadingState();
    state_.isViewingFromCache = false;
    state_.isLoadingFromCache = false;
    auto& registry = host_.registry();
    if (auto active = registry.getActiveWebView()) {
        if (const auto id = registry.getWebViewId(*active)) {
            auto& states = host_.navigationStates();
            // No load will finish and bring the state to rest, so the settled event is sent from
            // here. An idle view needs none, and one being destroyed must not be revived.
            const auto phase = states.phase(*id);
            if (!phase.is<Phase::Idle>() && !phase.is<Phase::Destroying>())
                states.transition(*id, NavigationEvent::probeSettled(
                                           Uuid::random(), active->url().value_or(*Url::parse("about:blank"))));
        }
        // No load follows: the page on show names itself now, or the page left would.
        parts_.loader.refreshActiveLive(active, false);
    }
    host_.announceChange();
}

// The event goes to whichever web view is active, so the caller has to activate the right one
// first. Without a page id, an active view or a registry id, nothing is sent.
void PageActivator::emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url, const Uuid& siteNodeId) {
    if (!pageId) return;
    auto& registry = host_.registry();
    auto active = registry.getActiveWebView();
    if (!active) return;
    const auto id = registry.getWebViewId(*active);
    if (!id) return;
    auto& states = host_.navigationStates();
    // Registered before the phase is read, so that the view has a state for the event to act on.
    states.registerWebView(*id);
    // A step through the view's back and forward list is under way, and a click event would take
    // its phase over.
    if (states.phase(*id).is<Phase::BackForwarding>()) return;
    states.transition(*id, NavigationEvent::userClickTile(*pageId, url, siteNodeId));
}

// Tells the caller what is left to do: instantSwitch means the page is on show, loadingInPlace
// that a load has started in the cached view, and cacheMiss that a web view must still be fetched.
// A miss through a different site comes after setActiveURL(), so the active view may have changed
// by then.
PageActivator::WebViewActivationResult PageActivator::tryActivateExistingWebView(const Url& url, const SiteNode& node) {
    auto& registry = host_.registry();
    const std::string target = url.normalizedWithoutFragment();
    if (!registry.hasCachedWebView(url, node.id)) return WebViewActivationResult::cacheMiss;
    auto view = registry.setActiveURL(url, node.id);
    if (!view) return WebViewActivationResult::cacheMiss;
    parts_.loader.visits().ensureRegistered(view);
    registry.setSourceSiteNode(*view, node.id);
    const auto current = view->url();
    // The view already shows the page, so it is only brought forward, and what the user left in it
    // stays.
    if (current && current->matchesForPageIdentity(url)) {
        completeInstantSwitch();
        parts_.linkVeil.scheduleGhostBlankRecovery(view, url);
        return WebViewActivationResult::instantSwitch;
    }
    // The page is in the view's own history, so a step there takes the place of a fresh load.
    if (const auto offset = findInBackForwardList(*view, target)) {
        completeInstantSwitch();
        view->goToBackForwardItem(*offset);
        return WebViewActivationResult::instantSwitch;
    }
    // A cached view may have wandered to another site since it was stored. It is not reused for
    // this page.
    if (!sameSite(current, url)) {
        logLine("⚠️ Cached webview domain mismatch: requested " + SiteIdentity::domainKey(url) + ", actual " +
                SiteIdentity::domainKey(current.value_or(Url())) + " - treating as cache miss");
        return WebViewActivationResult::cacheMiss;
    }
    logLine("📦 Cached webview path mismatch: requested " + url.redactedForLog() + ", actual " + urlText(current));
    // Same site but another page: the view is bound to the page it is about to load, if the graph
    // has one, so that later activations find it through that page.
    if (auto* graph = host_.graph()) {
        if (const auto page = graph->findPage(url, node.id)) {
            const Uuid id = parts_.loader.visits().ensureRegistered(view);
            graph->bindWebView(id, page->id, node.id);
        }
    }
    parts_.loader.beginLoading();
    host_.announceChange();
    parts_.loader.standardLoad(*view, url);
    // The caller must not complete the switch on this result, because that would end the loading
    // indication just started.
    return WebViewActivationResult::loadingInPlace;
}

// The last resort of activateExistingNode(), which has set the current site node by now. The view
// may be an existing one, and isNew decides whether it is bound and may be restored.
void PageActivator::createWebViewAndLoad(const Url& url, const SiteNode& node) {
    parts_.loader.beginLoading();
    auto created = parts_.loader.webViewForLoad(url, node.id);
    auto view = created.webView;
    if (!view) return;
    auto& registry = host_.registry();
    const Uuid id = parts_.loader.visits().ensureRegistered(view);
    registry.setSourceSiteNode(*view, node.id);
    // Made active before the load begins, so the pane shows this view while the page comes in.
    registry.setWebViewActive(*view, Disposition::keep);

    // The page with this address is preferred. Failing that, the last viewed page stands in, but
    // only on the node's own site and only if no living web view is bound to it; otherwise the
    // binding of a view still in use would be taken away.
    std::optional<Page> targetPage = node.findPage(url);
    if (!targetPage) {
        const auto last = node.lastViewedPage();
        if (last && SiteIdentity::domainKey(url) == SiteIdentity::domainKey(node.url()) &&
            (!last->boundWebViewId || !registry.getWebView(*last->boundWebViewId)))
            targetPage = last;
    }
    // Only a new view is bound, so a reused one keeps the binding it has.
    if (auto* graph = host_.graph(); created.isNew && targetPage && graph) {
        graph->bindWebView(id, targetPage->id, node.id);
    }
    // The page viewer's title names the page the new view shows, and the page it
    // moves on to within the site.
    parts_.loader.followLiveTitle(view);
    host_.announceChange();
    // A successful restore fills the view by itself, and loading from the network afterwards would
    // overwrite it.
    if (created.isNew && parts_.liveWebViews.hotRestore(view, url, node)) return;
    logLine("📦 Online - loading fresh from network");
    state_.isLoadingFromCache = false;
    state_.isViewingFromCache = false;
    parts_.loader.standardLoad(*view, url);
    parts_.linkVeil.scheduleGhostBlankRecovery(view, url);
}

// Tries the cheapest way first: the page already on show, then a live view of the site node when
// no page matches, then the view bound to the page, then a cached view, and at last a web view
// that has to load. The current site node is set before a view is shown, so the two belong
// together when the change is announced.
void PageActivator::activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) {
    // Emitted before any test, so listeners hear of the request even when the page turns out to be
    // on show already.
    pageOpening_.emit();
    // getOrEnsureWebView() returns a probe before anything else, so one left here would cover the
    // page being opened.
    state_.probeWebView = nullptr;

    auto& registry = host_.registry();
    auto& states = host_.navigationStates();
    auto* graph = host_.graph();
    const auto& currentSiteNode = state_.currentSiteNode;
    auto active = registry.getActiveWebView();
    const auto activeId = active ? registry.getWebViewId(*active) : std::nullopt;
    // During a step through the ledger the active view may still match the address, so this flag
    // keeps the shortcut below from swallowing the step.
    const bool backForwarding = activeId && states.phase(*activeId).is<Phase::BackForwarding>();
    // The page already on show is not loaded again, except by a step through the ledger.
    if (!backForwarding && active && currentSiteNode.get() && currentSiteNode.get()->id == node.id &&
        active->url() && active->url()->matchesForPageIdentity(url) && registry.getSourceSiteNode(*active) == node.id) {
        host_.announceChange();
        return;
    }

    // These belong to the page being left and would otherwise name the new one until its own
    // values arrive.
    state_.activeLiveURL = std::nullopt;
    state_.activeLiveTitle = std::nullopt;

    std::optional<Page> page;
    // A given id is looked up among the active pages only. If it is not there, the page stays
    // empty and no search by address follows.
    if (pageId) {
        for (const auto& candidate : node.activePages())
            if (candidate.id == *pageId) {
                page = candidate;
                break;
            }
    } else if (graph) {
        page = graph->findPage(url, node.id);
    }
    const std::optional<Uuid> anchorPageId = page ? std::optional<Uuid>(page->id) : std::nullopt;

    const auto lastViewed = node.lastViewedPage();
    auto live = registry.getLiveWebView(node.id, lastViewed ? lastViewed->boundWebViewId : std::nullopt);
    // True when the site node's live view is on screen already but at another page. Showing it
    // again would change nothing: with /a on screen and /b asked for, the user would stay at /a.
    // Such a request goes on to the steps that can load.
    const bool liveOnScreenElsewhere =
        live && live == active && currentSiteNode.get() && currentSiteNode.get()->id == node.id &&
        (!live->url() || !live->url()->matchesForPageIdentity(url));

    // With no page for the address, a live view on the same site is shown where it stands. If /b
    // is asked for and the view is at /c, the user gets /c and nothing is loaded.
    if (!page && live && !liveOnScreenElsewhere && live->url() && sameSite(live->url(), url)) {
        logLine("📦 Re-displaying SiteNode's live webview as-is (no Page match for " + url.redactedForLog() +
                "; live at " + urlText(live->url()) + ")");
        state_.currentSiteNode = node;
        parts_.loader.visits().ensureRegistered(live);
        registry.setWebViewActive(*live, Disposition::keep);
        registry.setSourceSiteNode(*live, node.id);
        // The click event needs a page, so the last viewed one stands in, or else the first active
        // one. It is sent with the address the view really shows, not the one asked for.
        std::optional<Uuid> anchor;
        if (lastViewed)
            anchor = lastViewed->id;
        else if (const auto pages = node.activePages(); !pages.empty())
            anchor = pages.front().id;
        if (anchor) emitTileClickOnActive(anchor, *live->url(), node.id);
        completeInstantSwitch();
        return;
    }

    if (page && page->boundWebViewId && graph) {
        const Uuid boundId = *page->boundWebViewId;
        auto bound = registry.getWebView(boundId);
        // The registry has let the view go while the page still names it. The binding is removed
        // and the code goes on to the cached or new view below.
        if (!bound) {
            logLine("📦 Bound webview " + boundId.toString() + " evicted for page " + page->id.toString() +
                    " — clearing stale binding");
            graph->unbindWebView(page->id, node.id);
        } else {
            const std::string target = url.normalizedWithoutFragment();
            const auto current = bound->url();
            const bool showsPage = current && current->matchesForPageIdentity(url);
            const auto historyOffset = findInBackForwardList(*bound, target);
            const bool onSite = current && sameSite(current, node.url());
            // The binding holds on any one of three grounds: the view shows the page, has it in
            // its history, or is still on the node's site. Only when all three fail is it removed.
            if (!showsPage && !historyOffset && !onSite) {
                logLine("📦 Bound webview stale: page wants " + Url::parse(target).value_or(url).redactedForLog() +
                        ", webview shows " + urlText(current) + " — clearing binding");
                graph->unbindWebView(page->id, node.id);
            } else {
                // A view kept only because it is on the site is shown as it stands. If the page is
                // /a and the view has moved to /b with no /a in its history, /b appears without a
                // load.
                state_.currentSiteNode = node;
                parts_.loader.visits().updateLastViewedPageId(url, node.id);
                parts_.loader.visits().ensureRegistered(bound);
                registry.setWebViewActive(*bound, Disposition::keep);
                registry.setSourceSiteNode(*bound, node.id);
                // Sent after setWebViewActive(), since the event goes to the active view.
                emitTileClickOnActive(anchorPageId, url, node.id);
                // A step is needed only if the page is not on show already, and the offset's sign
                // gives the direction.
                if (!showsPage && historyOffset) bound->goToBackForwardItem(*historyOffset);
                completeInstantSwitch();
                return;
            }
        }
    }

    state_.currentSiteNode = node;
    parts_.loader.visits().updateLastViewedPageId(url, node.id);
    const auto result = tryActivateExistingWebView(url, node);
    // Sent after the attempt, which may have made another web view active.
    emitTileClickOnActive(anchorPageId, url, node.id);
    switch (result) {
        case WebViewActivationResult::instantSwitch:
            // The attempt completed the switch once already, but the click event came after it.
            // This second run settles the phase if the click moved it away from idle.
            completeInstantSwitch();
            break;
        // The load is still running, so its indication has to stay on.
        case WebViewActivationResult::loadingInPlace:
            break;
        case WebViewActivationResult::cacheMiss:
            createWebViewAndLoad(url, node);
            break;
    }
}

// Answers at once with what the pane can show now: the probe, the active view, or the fallback. If
// a site node is current but has no view, it also schedules an activation, whose change
// announcement brings the real view later.
platform::WebViewPtr PageActivator::getOrEnsureWebView() {
    if (state_.probeWebView.get()) return state_.probeWebView.get();
    if (auto active = host_.registry().getActiveWebView()) return active;
    // A history step in any web view holds the restore back, since an activation now would compete
    // with the page that step is bringing in.
    bool historyPending = false;
    for (const auto& [id, state] : host_.navigationStates().allStates())
        if (state.phase.is<Phase::BackForwarding>()) historyPending = true;
    const auto& node = state_.currentSiteNode.get();
    // The node needs at least one active page, which also guarantees that the last choice of
    // address below finds one. The two flags keep out an activation already scheduled and a
    // restore after a map switch.
    if (node && !node->activePages().empty() && !isCreatingWebView_ && !historyPending &&
        !isRestoringMapSwitch_) {
        // The history's address for this node comes first, then the last viewed page, then the
        // page visited most recently.
        std::optional<Url> url = parts_.history.restoreURL(node->id);
        if (!url)
            if (const auto last = node->lastViewedPage()) url = last->url;
        if (!url) url = site_node_lookups::mostRecentlyVisitedPage(*node)->url;  // it has live pages
        // Set before the task is posted, so repeated calls before it runs return the fallback and
        // do not queue a second activation.
        isCreatingWebView_ = true;
        // Posted because activation changes published state and announces it, which then happens
        // after this call has returned. The address and the node are captured as copies, since the
        // current node may change before the task runs.
        platform::Scheduler::main().post([weak = alive_.token(), this, target = *url, site = *node] {
            // Tested before any member is touched, as the activator may be gone when the task
            // runs.
            if (weak.expired()) return;
            const auto& current = state_.currentSiteNode.get();
            // Counted only if another site node became current in the meantime; bringing back the
            // one already on show is not a new visit.
            if (!current || current->id != site.id) host_.graph()->incrementMaturity(site.id);
            activateExistingNode(target, site, std::nullopt);
            // Cleared last, so a call made during the activation still gets the fallback and
            // starts nothing.
            isCreatingWebView_ = false;
        });
        return host_.fallbackWebView();
    }
    logLine(std::string("🖥️ getOrEnsureWebView: returning FALLBACK (node=") + (node ? node->url().redactedForLog() : "nil") +
            ", creating=" + (isCreatingWebView_ ? "1" : "0") + ", historyPending=" + (historyPending ? "true" : "false") +
            ", mapSwitchRestore=" + (isRestoringMapSwitch_ ? "1" : "0") + ")");
    return host_.fallbackWebView();
}

namespace {

/// The side effect's debug line, in its category (written only when that level is on).
void logSideEffect(const NavigationSideEffect& effect) {
    // The branch is chosen at compile time for each kind of effect. The final else takes any kind
    // not named before it and logs it as a step forward, so a new kind needs its own branch above.
    std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NavigationSideEffect::HistoryPush>) {
                // The level is tested before the text is put together, so a disabled category
                // costs no string work. The other branches do the same.
                if (Log::enabled(LogLevel::debug, LogCategory::history))
                    Log::emit(LogLevel::debug, LogCategory::history,
                              "subscriber: historyPush url=" + e.url.redactedForLog() + " pageId=" + shortId(e.pageId) +
                                  " siteNodeId=" + shortId(e.siteNodeId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::ProbeStart>) {
                if (Log::enabled(LogLevel::debug, LogCategory::probe))
                    Log::emit(LogLevel::debug, LogCategory::probe,
                              "subscriber: probeStart probeId=" + shortId(e.probeId) + " url=" + e.url.redactedForLog() +
                                  " webViewId=" + shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::ProbeCancel>) {
                if (Log::enabled(LogLevel::debug, LogCategory::probe))
                    Log::emit(LogLevel::debug, LogCategory::probe, "subscriber: probeCancel probeId=" + shortId(e.probeId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::TileFocusChanged>) {
                if (Log::enabled(LogLevel::debug, LogCategory::page))
                    Log::emit(LogLevel::debug, LogCategory::page,
                              "subscriber: tileFocusChanged pageId=" + shortId(e.pageId) + " webViewId=" +
                                  shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::WebViewNavigate>) {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview,
                              "subscriber: webViewNavigate url=" + e.url.redactedForLog() + " webViewId=" +
                                  shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::WebViewGoBack>) {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview, "subscriber: webViewGoBack webViewId=" + shortId(e.webViewId));
            } else {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview,
                              "subscriber: webViewGoForward webViewId=" + shortId(e.webViewId));
            }
        },
        effect.value);
}

}  // namespace

// Only a history push and a change of tile focus are acted on here; other effects are just logged.
// The loading state is refreshed after every effect, whichever kind it was.
void PageActivator::handle(const NavigationSideEffect& effect) {
    logSideEffect(effect);
    auto* graph = host_.graph();
    if (const auto* push = std::get_if<NavigationSideEffect::HistoryPush>(&effect.value)) {
        parts_.history.push(push->url, push->siteNodeId, push->pageId, false);
    } else if (const auto* focus = std::get_if<NavigationSideEffect::TileFocusChanged>(&effect.value)) {
        // Both are filled together from one hit, so a found site node means pageFound may be read
        // as well.
        std::optional<SiteNode> found;
        std::optional<Uuid> pageFound;
        if (graph)
            if (auto hit = site_node_lookups::findPageWithSiteNode(*graph, focus->pageId)) {
                pageFound = hit->first.id;
                found = std::move(hit->second);
            }
        if (found) {
            const auto& current = state_.currentSiteNode.get();
            // Moving between pages of the same site node neither counts towards its maturity nor
            // sets the current node again.
            if (!current || current->id != found->id) {
                graph->incrementMaturity(found->id);
                state_.currentSiteNode = found;
            }
            // Requested even when the site node stays the same, because its box may have been
            // scrolled out of view.
            state_.scrollToSiteNodeId = found->id;
            parts_.loader.visits().setLastViewedPageId(*pageFound, found->id);
            // Runs after the last viewed page is stored, so the flow is worked out with the newly
            // focused page.
            host_.recomputePageFlow();
        } else if (Log::enabled(LogLevel::debug, LogCategory::page)) {
            Log::emit(LogLevel::debug, LogCategory::page,
                      "subscriber: tileFocusChanged page not found pageId=" + shortId(focus->pageId));
        }
    }
    parts_.loader.refreshLoadingState();
}

}  // namespace ombrel
