// The work the navigation rules hand over after answering the engine: a click that
// leaves the site opens in a fresh probe web view, a redirect to another site is
// followed in a new probe, a probe still running when the user clicks on is filed
// first, and a click on a page the map already holds switches to that page. Also the
// lookups the rules read about the map while they decide.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

using platform::logLine;
using KnownPage = NavigationActionPolicy::KnownPage;

namespace {

constexpr double kGestureSpawnSeconds = 10.0;

}  // namespace

void BrowserViewModel::connectNavigationFollowUps(BrowserWebViewDelegate& delegate) {
    delegate.setFollowUps(makeNavigationFollowUps(), navStateStore_.get());
}

BrowserWebViewDelegate::FollowUps BrowserViewModel::makeNavigationFollowUps() {
    BrowserWebViewDelegate::FollowUps follow;
    const auto alive = probeAlive_.token();
    // Every follow-up runs later than the decision: the view model may be gone.
    auto guarded = [alive](auto job) {
        return [alive, job = std::move(job)](auto&&... args) {
            if (!alive.expired()) job(std::forward<decltype(args)>(args)...);
        };
    };
    auto shared = [](platform::WebView& view) { return view.shared_from_this(); };
    follow.loadCrossDomainClickInProbe = guarded([this, shared](const Url& url, platform::WebView& from) {
        loadCrossDomainClickInProbe(url, shared(from));
    });
    // A middle click or a Ctrl-click on a link: it loads in the background as a pin of
    // the site node on screen; a link to the page itself opens nothing.
    follow.openURLInBackground = guarded([this](const Url& url, platform::WebView& from) {
        const auto current = from.url();
        if (current && current->normalizedWithoutFragment() == url.normalizedWithoutFragment()) {
            logLine("🖱️ Middle-click on same URL - ignoring");
            return;
        }
        pins_->pending().openURLInBackground(url, current);
    });
    follow.pendingPinLoadFailed = guarded([this, shared](platform::WebView& view) {
        pins_->pending().resolvePendingPin(shared(view), PendingPinOutcome::cold);
    });
    follow.activateExistingPage = guarded([this, shared](const KnownPage& page, platform::WebView& from) {
        activateKnownPageFromClick(page, shared(from));
    });
    follow.reprobeInterceptedRedirect =
        guarded([this, shared](platform::WebView& view, const Url& target, const ProbeNavigationInfo& cancelled) {
            reprobeInterceptedRedirect(shared(view), target, cancelled);
        });
    follow.reprobeSettledRedirect = guarded([this, shared](platform::WebView& view, const Url& target) {
        reprobeSettledRedirect(shared(view), target);
    });
    follow.promoteForceSettledProbe = guarded([this, shared](platform::WebView& view, const Url& current) {
        promoteForceSettledProbe(shared(view), current);
    });
    follow.newSearchFailed = guarded([this](platform::WebView& view, const std::string& title) {
        probes_->newSearchProbeFailed(view, title);
    });
    follow.formSubmitted = guarded([this](platform::WebView& view) { topicUpkeep_->formSubmits().noteFormSubmitted(view); });
    follow.adoptPopup = guarded([this](const platform::WebViewPtr& popup, platform::WebView& opener) {
        adoptPopupWebView(popup, opener);
    });
    follow.startInPlaceProbe = guarded([this, shared](platform::WebView& view, const Url& target) {
        startInPlaceProbe(shared(view), target);
    });
    follow.topicSummaryAction = guarded([this](const nlohmann::json& body, platform::WebView& from) {
        topicUpkeep().summaries().handleTopicSummaryAction(body, from);
    });
    follow.siteNodeURL = [this, alive](const Uuid& id) -> std::optional<Url> {
        if (alive.expired()) return std::nullopt;
        const auto node = findSiteNodeById(id);
        return node ? std::optional<Url>(node->url()) : std::nullopt;
    };
    follow.findPageInCurrentMap = [this, alive](const Url& url) -> std::optional<KnownPage> {
        if (alive.expired()) return std::nullopt;
        return knownPageInCurrentMap(url);
    };
    follow.findOtherPageInOriginSiteNode = [this, alive](platform::WebView& view,
                                                         const Url& url) -> std::optional<KnownPage> {
        if (alive.expired()) return std::nullopt;
        return otherPageInOriginSiteNode(view, url);
    };
    return follow;
}

std::optional<KnownPage> BrowserViewModel::knownPageInCurrentMap(const Url& url) const {
    const auto node = findPageByURL(url, true);
    if (!node) return std::nullopt;
    for (const auto& page : node->activePages())
        if (url.matchesForPageIdentity(page.url)) return KnownPage{page.id, node->id, page.url};
    return std::nullopt;
}

std::optional<KnownPage> BrowserViewModel::otherPageInOriginSiteNode(const platform::WebView& view,
                                                                     const Url& url) const {
    const auto& registry = webViewRegistry();
    const auto origin = registry.getSourceSiteNode(view);
    if (!origin) return std::nullopt;
    const auto node = findSiteNodeById(*origin);
    if (!node) return std::nullopt;
    std::optional<Uuid> boundPage;
    if (const auto webViewId = registry.getWebViewId(view))
        for (const auto& page : node->pages)
            if (page.boundWebViewId == webViewId) {
                boundPage = page.id;
                break;
            }
    for (const auto& page : node->activePages()) {
        if (!url.matchesForPageIdentity(page.url)) continue;
        if (page.id == boundPage) return std::nullopt;
        return KnownPage{page.id, node->id, page.url};
    }
    return std::nullopt;
}

void BrowserViewModel::loadCrossDomainClickInProbe(const Url& url, const WebViewPtr& from) {
    auto& registry = webViewRegistry();
    const auto created = loader_->webViewForLoad(url, std::nullopt);
    if (!created.webView) {
        logLine("⚠️ No web view for the cross-site click: " + url.redactedForLog());
        return;
    }
    const auto& webView = created.webView;
    loader_->setupURLObservation(webView);
    const double now = scheduler().monotonicNow();
    // Stamps that were never taken are dropped once stale (their web view may be gone).
    std::erase_if(gestureSpawnWebViews_, [now](const auto& stamp) { return now - stamp.second > kGestureSpawnSeconds; });
    gestureSpawnWebViews_[webView.get()] = now;
    std::optional<Uuid> origin = from ? registry.getSourceSiteNode(*from) : std::nullopt;
    if (!origin && currentSiteNode.get()) origin = currentSiteNode.get()->id;
    if (origin) registry.setSourceSiteNode(*webView, *origin);
    if (from) {
        // The host the click came from is the page on show, not the site node's first page.
        if (const auto shown = from->url()) loader_->noteClickedFrom(*webView, *shown);
    }
    probeWebView = webView;
    logLine("🌐 Loading URL in probe webview: " + url.absoluteString());
    loader_->standardLoad(*webView, url);
}

void BrowserViewModel::adoptPopupWebView(const WebViewPtr& popup, const platform::WebView& opener) {
    auto& registry = webViewRegistry();
    // It continues from the site node its opener shows; its load runs under a probe
    // that the observation starts, and the probe files it when it settles.
    if (!registry.getSourceSiteNode(*popup)) {
        std::optional<Uuid> origin = registry.getSourceSiteNode(opener);
        if (!origin && currentSiteNode.get()) origin = currentSiteNode.get()->id;
        if (origin) registry.setSourceSiteNode(*popup, *origin);
    }
    loader_->setupURLObservation(popup);
    if (const auto shown = opener.url()) loader_->noteClickedFrom(*popup, *shown);
    logLine("🪟 Window opened from a page follows as a probe");
}

bool BrowserViewModel::takeGestureSpawn(const platform::WebView& webView) {
    const auto found = gestureSpawnWebViews_.find(&webView);
    if (found == gestureSpawnWebViews_.end()) return false;
    const bool recent = scheduler().monotonicNow() - found->second <= kGestureSpawnSeconds;
    gestureSpawnWebViews_.erase(found);
    return recent;
}

void BrowserViewModel::activateKnownPageFromClick(const KnownPage& known, const WebViewPtr& from) {
    const auto node = findSiteNodeById(known.siteNodeId);
    if (!node) {
        // The page went away since the rules looked: follow the click as a new probe.
        loadCrossDomainClickInProbe(known.url, from);
        return;
    }
    Url target = known.url;
    for (const auto& page : node->activePages())
        if (page.id == known.pageId) target = page.url;
    const auto origin = from ? webViewRegistry().getSourceSiteNode(*from) : std::nullopt;
    if (origin == node->id) {
        logLine("🔀 Switching to existing page of the same site node: " + target.redactedForLog());
        activation_->activateExistingNode(target, *node, known.pageId);
        return;
    }
    // A page of another site node: the page shown there stays as a pin, its topic comes
    // to the front and the path to it opens.
    pins_->pinDisplacedVisiblePage(node->id, known.url);
    if (mindmap_) {
        const auto targetTopic = findBranchContaining(node->id);
        if (targetTopic && targetTopic->isLive()) {
            const auto current = currentSiteNode.get() ? findBranchContaining(currentSiteNode.get()->id) : std::nullopt;
            if (!current || !current->isLive() || current->id != targetTopic->id) mindmap_->touchBranch(targetTopic->id);
            mindmap_->expandPathToSiteNode(node->id);
        }
    }
    logLine("⚡️ Cross-domain click target already exists as Page " + known.pageId.toString() + " in SiteNode " +
            node->id.toString() + " — activating directly (skipping probe)");
    activation_->noteUserVisit(node->id);
    activation_->activateExistingNode(target, *node, known.pageId);
}

void BrowserViewModel::promoteForceSettledProbe(const WebViewPtr& webView, const Url& current) {
    probes_->cancelSettlement(*webView);
    const auto result = probes_->promoteSettledProbe(webView);
    probes_->runPromotionFollowUp(webView, current, result);
    loader_->refreshLoadingState();
}

void BrowserViewModel::startInPlaceProbe(const WebViewPtr& webView, const Url& target) {
    // A probe the rules settled at the page on show is filed before the click goes on.
    if (webViewRegistry().getSettledProbeURL(*webView)) {
        if (const auto current = webView->url()) {
            logLine("🔬 Settling original probe before same-domain click: " + current->absoluteString());
            promoteForceSettledProbe(webView, *current);
        }
    }
    probes_->cancelSettlement(*webView);
    loader_->setupURLObservation(webView);
    startProbeForNavigation(webView, target);
}

void BrowserViewModel::reprobeInterceptedRedirect(const WebViewPtr& webView, const Url& target,
                                                  const ProbeNavigationInfo& cancelled) {
    auto& registry = webViewRegistry();
    probes_->cancelSettlement(*webView);
    // An early-promoted probe left a site node for a page the user never stayed on.
    if (cancelled.earlyPromoted)
        if (const auto source = registry.getSourceSiteNode(*webView))
            probes_->cleanUpTransientSiteNode(*source, "redirected to " + target.effectiveHost());
    const auto created = loader_->webViewForLoad(target, std::nullopt);
    if (!created.webView) return;
    const auto& probe = created.webView;
    loader_->setupURLObservation(probe);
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
    probeWebView = probe;
    if (registry.isProbeWebView(*webView) && registry.getActiveWebView() != webView) {
        loader_->stopObserving(*webView);
        registry.disposeProbeWebView(*webView);
    }
    logLine("🌐 Loading redirected URL in new probe webview: " + target.absoluteString());
    loader_->standardLoad(*probe, target);
}

void BrowserViewModel::reprobeSettledRedirect(const WebViewPtr& webView, const Url& target) {
    auto& registry = webViewRegistry();
    const auto siteNodeId = registry.getSiteNodeIdForWebView(*webView);
    const auto node = siteNodeId ? findSiteNodeById(*siteNodeId) : std::nullopt;
    if (!node) return;
    const auto topic = findBranchContaining(node->id);
    const auto created = loader_->webViewForLoad(target, std::nullopt);
    if (!created.webView) return;
    const auto& probe = created.webView;
    loader_->setupURLObservation(probe);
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
    logLine("🌐 Loading cross-domain redirect in new probe webview: " + target.absoluteString());
    loader_->standardLoad(*probe, target);
}

}  // namespace ombrel
