// The probes a page's own navigations start: a navigation the web view began by itself
// continues from the site node it shows, a click that leaves the site loads in a fresh
// probe web view, a window a page opened is followed as a probe, a probe still running
// when the user clicks on within the site is filed first, and a redirect to another
// site is followed in a new probe.

#include "ViewModels/FollowUps/NavigationFollowUps.h"

#include "Models/SiteNodeLookups.h"
#include "Platform/Date.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

void NavigationFollowUps::startProbeForNavigation(const platform::WebViewPtr& webView, const Url& url) {
    auto& registry = host_.registry();
    const Uuid webViewId = registry.registerWebView(webView);
    // A pin warming in the background is already its page's: its load files nothing.
    if (registry.isWarmingPin(webViewId)) return;
    parts_.probes.startEarlyPromotionTimer();
    ProbeNavigationInfo info;
    info.initialClickURL = url;
    info.redirectChain = {url};
    info.startTime = Date::now();
    // A link opened in the background is filed when it settles, off screen.
    const bool background = registry.isBackgroundLoad(*webView);
    info.isBackgroundLoad = background;
    info.isPinIntent = registry.isPinIntent(*webView);
    // The page a click that opened this web view was made on counts once.
    const auto clickedFrom = takeClickedFrom(*webView);
    // A navigation continues from the site node the web view shows; without one it
    // starts a topic of its own.
    std::optional<Uuid> origin = registry.getSourceSiteNode(*webView);
    if (origin && !findSiteNodeById(*origin)) origin.reset();
    const auto& shown = state_.currentSiteNode.get();
    if (!origin && shown && registry.getActiveWebView() == webView) origin = shown->id;
    const auto branch = origin ? findBranchContaining(*origin) : std::nullopt;
    if (origin && branch) {
        info.originSiteNodeId = origin;
        info.originBranchId = branch->id;
        const auto finished = parts_.loader.lastFinishedURL(*webView);
        const Url from = clickedFrom ? *clickedFrom : finished ? *finished : findSiteNodeById(*origin)->url();
        info.clickedFromHost = from.effectiveHost();
    } else {
        info.isNewSearch = true;
        if (const auto term = probe::extractSearchTerm(url); term && probe::isSearchResultsPage(url))
            info.originSearchQuery = term;
        if (!background) {
            state_.newSearchRestore = NewSearchRestore{};
            if (shown) state_.newSearchRestore->priorSiteNodeId = shown->id;
        }
    }
    info.spawnedByPageGesture = takeGestureSpawn(*webView);
    // A window the user opened as a new window is a search begun from its opener.
    if (const auto opener = newWindowPopupOpeners_.find(webView.get());
        opener != newWindowPopupOpeners_.end() && opener->second.popup.lock() == webView) {
        info.beginSearchHere = true;
        info.freezeOriginWebViewId = opener->second.openerId;
    }
    const auto popupId = registry.getWebViewId(*webView);
    if (popupId && host_.navigationStates().phase(*popupId).is<WebViewNavState::Phase::WindowOpenLoading>())
        info.spawnedByPageGesture = true;
    registry.startProbe(*webView, info);
    // A background load never takes the page viewer.
    if (background) return;
    state_.probeWebView = webView;
    state_.newSearchProbeError = std::nullopt;
}

void NavigationFollowUps::noteReload(const platform::WebViewPtr& webView, const Url& url) {
    std::erase_if(reloads_, [](const auto& entry) { return entry.second.view.expired(); });
    reloads_.insert_or_assign(webView.get(), Reload{webView, url, platform::Scheduler::main().monotonicNow()});
}

bool NavigationFollowUps::followNavigationOfSettledView(const platform::WebViewPtr& webView, const Url& url) {
    auto& registry = host_.registry();
    const double now = platform::Scheduler::main().monotonicNow();
    std::erase_if(gestureSpawnWebViews_, [now](const auto& stamp) { return now - stamp.second > kGestureSpawnSeconds; });
    // The reload the rules let run, if this is it (taken once, within a few seconds).
    std::optional<Url> reloaded;
    if (const auto mark = reloads_.find(webView.get()); mark != reloads_.end()) {
        if (mark->second.view.lock() == webView && now - mark->second.at <= kReloadSeconds) reloaded = mark->second.url;
        reloads_.erase(mark);
    }
    const auto webViewId = registry.getWebViewId(*webView);
    // The site node the view was filed under: gone, the page's live owner takes its place.
    std::optional<SiteNode> origin;
    if (const auto recorded = registry.getSourceSiteNode(*webView)) {
        origin = findSiteNodeById(*recorded);
        if (!origin) {
            const auto owner = webViewId ? parts_.pins.liveNodeBinding(*webViewId) : std::nullopt;
            if (!owner) {
                logDetailLine("👻 Ghost webview detected: source sitenode " + recorded->toString() +
                        " was deleted, skipping probe for " + url.redactedForLog());
                return false;
            }
            registry.setSourceSiteNode(*webView, owner->id);
            logDetailLine("👻 Ghost self-heal: stale source " + recorded->toString() + " re-pointed to live owner " +
                    owner->id.toString());
            origin = owner;
        }
    } else if (const auto& shown = state_.currentSiteNode.get(); shown && registry.getActiveWebView() == webView) {
        origin = findSiteNodeById(shown->id);
    }
    if (origin) {
        // The view loads the page it shows again: a reload, no new page.
        const auto last = origin->lastViewedPage();
        const Url shownPage = last ? last->url : origin->url();
        if (reloaded && shownPage.normalizedWithoutFragment() == reloaded->normalizedWithoutFragment() &&
            shownPage.fragment() == reloaded->fragment()) {
            logLine("🔬 Skipping probe for same-URL reload: " + reloaded->redactedForLog() +
                    (registry.getActiveWebView() == webView ? " (background: NO)" : " (background: YES)"));
            if (webViewId) host_.navigationStates().transition(*webViewId, NavigationEvent::userReload(*reloaded));
            return false;
        }
    }
    startProbeForNavigation(webView, url);
    return true;
}

void NavigationFollowUps::loadCrossDomainClickInProbe(const Url& url, const platform::WebViewPtr& from) {
    auto& registry = host_.registry();
    const auto webView = parts_.loader.webViewForLoad(url, std::nullopt).webView;
    if (!webView) {
        logLine("⚠️ No web view for the cross-site click: " + url.redactedForLog());
        return;
    }
    parts_.loader.setupURLObservation(webView);
    const double now = platform::Scheduler::main().monotonicNow();
    // Stamps that were never taken are dropped once stale (their web view may be gone).
    std::erase_if(gestureSpawnWebViews_, [now](const auto& stamp) { return now - stamp.second > kGestureSpawnSeconds; });
    gestureSpawnWebViews_[webView.get()] = now;
    std::optional<Uuid> origin = from ? registry.getSourceSiteNode(*from) : std::nullopt;
    if (!origin && state_.currentSiteNode.get()) origin = state_.currentSiteNode.get()->id;
    if (origin) registry.setSourceSiteNode(*webView, *origin);
    if (from) {
        // The host the click came from is the page on show, not the site node's first page.
        if (const auto shown = from->url()) noteClickedFrom(webView, *shown);
    }
    state_.probeWebView = webView;
    logLine("🌐 Loading URL in probe webview: " + url.absoluteString());
    parts_.loader.standardLoad(*webView, url);
}

void NavigationFollowUps::adoptPopupWebView(const platform::WebViewPtr& popup, const platform::WebView& opener,
                                            const Url& url) {
    auto& registry = host_.registry();
    // It continues from the site node its opener shows; its load runs under a probe
    // that the observation starts, and the probe files it when it settles.
    if (!registry.getSourceSiteNode(*popup)) {
        std::optional<Uuid> origin = registry.getSourceSiteNode(opener);
        if (!origin && state_.currentSiteNode.get()) origin = state_.currentSiteNode.get()->id;
        if (origin) registry.setSourceSiteNode(*popup, *origin);
    }
    // Its navigation state opens a window from its opener (a random opener when the
    // opener is no web view of the pool: none is found under it).
    const Uuid popupId = registry.registerWebView(popup);
    auto& states = host_.navigationStates();
    states.registerWebView(popupId);
    const auto openerId = registry.getWebViewId(opener);
    states.transition(popupId, NavigationEvent::userOpenPopup(url.isEmpty() ? *Url::parse("about:blank") : url,
                                                              openerId.value_or(Uuid::random())));
    parts_.loader.setupURLObservation(popup);
    if (const auto shown = opener.url()) noteClickedFrom(popup, *shown);
}

void NavigationFollowUps::popupShown(const platform::WebViewPtr& popup, bool openedAsNewWindow) {
    if (!openedAsNewWindow) return;
    auto& registry = host_.registry();
    logLine("🪟 Open-in-new-window: show destination probe + route via Begin-Search-Here, url=" +
            (popup->url() ? popup->url()->redactedForLog() : std::string("about:blank")));
    std::erase_if(newWindowPopupOpeners_, [](const auto& entry) { return entry.second.popup.expired(); });
    std::erase_if(newWindowOriginPins_, [](const auto& entry) { return entry.second.popup.expired(); });
    std::optional<Uuid> openerId;
    if (const auto id = registry.getWebViewId(*popup)) {
        const auto phase = host_.navigationStates().phase(*id);  // a copy: the opener's id is read from it
        if (const auto* opening = phase.as<WebViewNavState::Phase::WindowOpenLoading>())
            if (registry.getWebView(opening->openerWebViewId)) openerId = opening->openerWebViewId;
    }
    if (openerId) {
        newWindowPopupOpeners_.insert_or_assign(popup.get(), PopupOpener{popup, *openerId});
        // A probe already under way is the window's search begun from its opener.
        if (auto probe = registry.getProbe(*popup)) {
            probe->beginSearchHere = true;
            probe->freezeOriginWebViewId = openerId;
            registry.startProbe(*popup, *probe);
        }
    }
    // The page on show it was opened from is pinned on its account, unless it is already.
    const auto& shown = state_.currentSiteNode.get();
    if (!shown) return;
    const auto node = findSiteNodeById(shown->id);
    if (!node) return;
    std::optional<Page> origin = openerId ? site_node_lookups::livePageBoundTo(*node, *openerId) : std::nullopt;
    if (!origin) origin = node->lastViewedPage();
    OriginPins pins{popup, node->id, {}};
    if (origin && !origin->isPinned()) {
        parts_.pins.togglePagePinned(node->id, origin->id);
        pins.createdPinPageIds.push_back(origin->id);
    }
    newWindowOriginPins_.insert_or_assign(popup.get(), std::move(pins));
}

void NavigationFollowUps::revertPopupCreatedPins(const platform::WebView& popup, const std::string& reason) {
    const auto entry = newWindowOriginPins_.find(&popup);
    if (entry == newWindowOriginPins_.end()) return;
    const OriginPins pins = std::move(entry->second);
    newWindowOriginPins_.erase(entry);
    if (pins.popup.lock().get() != &popup || pins.createdPinPageIds.empty()) return;
    const int reverted = parts_.pins.takeBackPins(pins.siteNodeId, pins.createdPinPageIds);
    logLine("🪟 " + reason + " → reverted " + std::to_string(reverted) + " popup-created pin(s)");
}

void NavigationFollowUps::popupClosed(platform::WebView& popup) {
    auto& registry = host_.registry();
    const auto shows = popup.url();
    logLine("🔗 webViewDidClose (window.close()): " + (shows ? shows->redactedForLog() : std::string("?")));
    const auto popupId = registry.getWebViewId(popup);
    if (!popupId) return;
    newWindowPopupOpeners_.erase(&popup);
    const auto probe = state_.probeWebView.get();
    const bool displayed = probe ? probe.get() == &popup : registry.getActiveWebView().get() == &popup;
    // A page the window filed is taken out again: a sign-in window leaves nothing behind.
    const auto source = registry.getSourceSiteNode(popup);
    const auto node = source ? findSiteNodeById(*source) : std::nullopt;
    const auto filed = node ? site_node_lookups::livePageBoundTo(*node, *popupId) : std::nullopt;
    if (probe.get() == &popup) state_.probeWebView = nullptr;
    if (filed) {
        const auto remaining = parts_.closer.removePageFromNode(*node, filed->id);
        revertPopupCreatedPins(popup, "popup window.close()");
        if (!displayed) return;
        const Uuid back = remaining ? remaining->id : node->id;
        platform::Scheduler::main().post([this, alive = alive_.token(), back] {
            if (alive.expired()) return;
            if (const auto again = findSiteNodeById(back))
                parts_.activation.loadPageFromNode(*again, std::nullopt, false);
        });
        return;
    }
    registry.destroyWebView(*popupId);
    host_.navigationStates().unregisterWebView(*popupId);
    revertPopupCreatedPins(popup, "popup window.close() (unpromoted)");
}

bool NavigationFollowUps::takeGestureSpawn(const platform::WebView& webView) {
    const auto found = gestureSpawnWebViews_.find(&webView);
    if (found == gestureSpawnWebViews_.end()) return false;
    const bool recent = platform::Scheduler::main().monotonicNow() - found->second <= kGestureSpawnSeconds;
    gestureSpawnWebViews_.erase(found);
    return recent;
}

void NavigationFollowUps::noteClickedFrom(const platform::WebViewPtr& webView, const Url& shown) {
    std::erase_if(clickedFrom_, [](const auto& entry) { return entry.second.view.expired(); });
    clickedFrom_.insert_or_assign(webView.get(), ClickedFrom{webView, shown});
}

std::optional<Url> NavigationFollowUps::takeClickedFrom(const platform::WebView& webView) {
    const auto found = clickedFrom_.find(&webView);
    if (found == clickedFrom_.end()) return std::nullopt;
    const bool same = found->second.view.lock().get() == &webView;
    auto url = std::move(found->second.url);
    clickedFrom_.erase(found);
    return same ? std::optional<Url>(std::move(url)) : std::nullopt;
}

void NavigationFollowUps::promoteForceSettledProbe(const platform::WebViewPtr& webView, const Url& current) {
    parts_.probes.cancelSettlement(*webView);
    const auto promoted = parts_.probes.promoteSettledProbe(webView);
    parts_.probes.runPromotionFollowUp(webView, current, promoted);
    parts_.loader.refreshLoadingState();
}

void NavigationFollowUps::startInPlaceProbe(const platform::WebViewPtr& webView, const Url& target) {
    // A probe the rules settled at the page on show is filed before the click goes on.
    if (host_.registry().getSettledProbeURL(*webView)) {
        if (const auto current = webView->url()) promoteForceSettledProbe(webView, *current);
    }
    parts_.probes.cancelSettlement(*webView);
    parts_.loader.setupURLObservation(webView);
    startProbeForNavigation(webView, target);
}

void NavigationFollowUps::reprobeInterceptedRedirect(const platform::WebViewPtr& webView, const Url& target,
                                                     const ProbeNavigationInfo& cancelled) {
    auto& registry = host_.registry();
    parts_.probes.cancelSettlement(*webView);
    // An early-promoted probe left a site node for a page the user never stayed on.
    if (cancelled.earlyPromoted)
        if (const auto source = registry.getSourceSiteNode(*webView))
            parts_.probes.cleanUpTransientSiteNode(*source, "redirected to " + target.effectiveHost());
    const auto probe = parts_.loader.webViewForLoad(target, std::nullopt).webView;
    if (!probe) return;
    parts_.loader.setupURLObservation(probe);
    ProbeNavigationInfo info;
    info.originSiteNodeId = cancelled.originSiteNodeId;
    info.originBranchId = cancelled.originBranchId;
    info.clickedFromHost = cancelled.initialClickURL.effectiveHost();
    info.initialClickURL = target;
    info.redirectChain = {target};
    info.isNewSearch = cancelled.isNewSearch;
    info.targetBranchId = cancelled.targetBranchId;
    info.targetSubtopicId = cancelled.targetSubtopicId;
    info.isAutoRedirect = true;
    info.startTime = Date::now();
    info.spawnedByPageGesture = cancelled.spawnedByPageGesture;
    registry.startProbe(*probe, info);
    if (cancelled.originSiteNodeId) registry.setSourceSiteNode(*probe, *cancelled.originSiteNodeId);
    // The web view left behind shows nothing anyone filed.
    state_.probeWebView = probe;
    if (registry.isProbeWebView(*webView) && registry.getActiveWebView() != webView) {
        parts_.loader.stopObserving(*webView);
        clickedFrom_.erase(webView.get());
        registry.disposeProbeWebView(*webView);
    }
    parts_.loader.standardLoad(*probe, target);
}

void NavigationFollowUps::reprobeSettledRedirect(const platform::WebViewPtr& webView, const Url& target) {
    auto& registry = host_.registry();
    const auto siteNodeId = registry.getSiteNodeIdForWebView(*webView);
    const auto node = siteNodeId ? findSiteNodeById(*siteNodeId) : std::nullopt;
    if (!node) return;
    const auto topic = findBranchContaining(node->id);
    const auto probe = parts_.loader.webViewForLoad(target, std::nullopt).webView;
    if (!probe) return;
    parts_.loader.setupURLObservation(probe);
    ProbeNavigationInfo info;
    info.originSiteNodeId = node->id;
    info.originBranchId = topic ? std::optional<Uuid>(topic->id) : std::nullopt;
    info.clickedFromHost = node->url().effectiveHost();
    info.initialClickURL = target;
    info.redirectChain = {target};
    info.isAutoRedirect = true;
    info.startTime = Date::now();
    registry.startProbe(*probe, info);
    registry.setSourceSiteNode(*probe, node->id);
    parts_.loader.standardLoad(*probe, target);
}

}  // namespace ombrel
