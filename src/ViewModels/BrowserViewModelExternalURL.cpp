// Addresses handed in from outside (another application, a second start of the
// program, the file manager) load in a probe web view and are filed once the page
// settles: as a further visit of a page the map on screen knows, as an in-place visit
// of the site on show, or as a new topic. The probe browses in the session of the map
// on screen, so it is never bound to a page of another map. Intakes run one at a time; an address that comes
// in meanwhile waits its turn.

#include "Platform/JavaScriptResult.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/PageNamingText.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/ProbeDestination.h"

namespace ombrel {

using platform::logLine;
using platform::Task;

namespace {

constexpr double kPollInterval = 0.1;
constexpr double kSettleLimit = 10.0;
/// The longest a settled address waits for the map to be in before it is filed anyway.
constexpr double kMapLoadLimit = 60.0;
constexpr double kSameSiteLimit = 12.0;
ProbeNavigationInfo creationRecord(const Url& url) {
    ProbeNavigationInfo info;
    info.clickedFromHost = std::string();
    info.initialClickURL = url;
    info.redirectChain = {url};
    info.isExternalURLProbe = true;
    info.isNewSearch = true;
    info.startTime = Date::now();
    return info;
}

}  // namespace

bool BrowserViewModel::isExternalIntakeURL(const Url& url) {
    const auto scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return url.hasValidHost();
    return scheme == "file";
}

void BrowserViewModel::openExternalURL(const Url& url) {
    if (!isExternalIntakeURL(url)) {
        logLine("⚠️ Refusing an address from outside that is not a web page or a file: " + url.scheme());
        return;
    }
    if (isExternalURLProbing.get()) {
        if (pendingExternalURLs_.size() >= kMaxQueuedExternalURLs) {
            logLine("⚠️ Too many addresses waiting to open; dropping " + url.redactedForLog());
            return;
        }
        logLine("🔗 External URL waits for the intake under way: " + url.redactedForLog());
        pendingExternalURLs_.push_back(url);
        return;
    }
    platform::spawn(runExternalIntakes(url));
}

Task<void> BrowserViewModel::runExternalIntakes(Url first) {
    const auto alive = probeAlive_.token();
    {
        auto handling = handleExternalURL(first);
        (void)co_await handling;
    }
    while (!alive.expired() && !pendingExternalURLs_.empty() && !isExternalURLProbing.get()) {
        const Url next = pendingExternalURLs_.front();
        pendingExternalURLs_.pop_front();
        auto handling = handleExternalURL(next);
        (void)co_await handling;
    }
}

Task<std::optional<SiteNode>> BrowserViewModel::handleExternalURL(Url url) {
    const auto alive = probeAlive_.token();
    if (isExternalURLProbing.get()) {
        logLine("🔗 Ignoring external URL (already probing): " + url.redactedForLog());
        co_return currentSiteNode.get();
    }
    if (!isExternalIntakeURL(url) || !mindmap_) co_return currentSiteNode.get();
    logLine("🔗 Handling external URL: " + url.redactedForLog());
    const bool toDefaultMap =
        SettingsManager::shared().externalLinkDestination.get() == ExternalLinkMapDestination::defaultMap;
    if (!findPageByURL(url, true) && toDefaultMap && mindmap_->currentMapId.get() != Map::kDefaultMapId) {
        logLine("🗺️ External URL → switching from map " + std::to_string(mindmap_->currentMapId.get()) +
                " to Default before any handling");
        maps().switchToMapForProgrammaticOpen(Map::kDefaultMapId);
    }
    isExternalURLProbing = true;
    externalProbeOriginPageId = currentSiteNode.get() ? std::optional<Uuid>(currentSiteNode.get()->id) : std::nullopt;

    // The site on show takes an address of its own site as an in-place visit.
    std::optional<SiteNode> reuse;
    if (const auto& current = currentSiteNode.get(); current && current->isLive()) {
        const std::string host = current->url().effectiveHost();
        if (!host.empty() && probe::baseDomain(host) == probe::baseDomain(url.effectiveHost())) reuse = current;
    }
    if (reuse) {
        logLine("🔗 External URL same domain as Default's current SiteNode, will add to: " + reuse->id.toString());
        if (const auto last = reuse->lastViewedPage(); last && !last->isPinned()) {
            pins_->pinPage(reuse->id, last->id);
            logLine("📌 External-URL same-domain reuse: pinned current page " + last->id.toString().substr(0, 8) +
                    " before navigating in-place");
        }
    }

    auto& registry = webViewRegistry();
    const auto created = webViewForLoad(url, std::nullopt);
    const auto webView = created.webView;
    if (!webView) {
        isExternalURLProbing = false;
        co_return currentSiteNode.get();
    }
    setupURLObservation(webView);
    probeWebView = webView;
    ProbeNavigationInfo info;
    info.initialClickURL = url;
    info.redirectChain = {url};
    info.startTime = Date::now();
    if (reuse) {
        info.originSiteNodeId = reuse->id;
        if (const auto topic = findBranchContaining(reuse->id)) info.originBranchId = topic->id;
        info.clickedFromHost = reuse->url().effectiveHost();
        info.beginSearchHere = true;
    } else {
        info.clickedFromHost = std::string();
        info.isExternalURLProbe = true;
        info.isNewSearch = true;
    }
    registry.startProbe(*webView, info);
    logLine("🔬 Started external URL probe: " + url.redactedForLog() +
            " (isExternalURLProbe: " + (reuse ? "false" : "true") + ")");
    standardLoad(*webView, url);

    if (reuse) {
        auto waiting = waitForSameSiteIntake(webView);
        co_await waiting;
        if (alive.expired()) co_return std::nullopt;
        co_return currentSiteNode.get();
    }

    // The settle poll: the finished-load handler settles an intake probe without filing it.
    const double start = scheduler().monotonicNow();
    std::optional<Url> settled;
    while (true) {
        if (scheduler().monotonicNow() - start >= kSettleLimit) break;
        if (!registry.hasActiveProbe(*webView)) {
            logLine("🔗 External URL probe was cancelled (cross-domain redirect transfer) - exiting poll loop");
            endExternalIntake(false);
            co_return currentSiteNode.get();
        }
        if ((settled = registry.getSettledProbeURL(*webView))) break;
        auto pause = pauseWhileOpen(kPollInterval);
        co_await pause;
        if (alive.expired()) co_return std::nullopt;
    }
    if (!settled) {
        auto timingOut = fileTimedOutExternalProbe(webView, url);
        co_await timingOut;
        if (alive.expired()) co_return std::nullopt;
        co_return currentSiteNode.get();
    }
    logLine("🔬 External URL probe settled to: " + settled->redactedForLog());
    auto mapIn = waitForMapLoad();
    co_await mapIn;
    if (alive.expired()) co_return std::nullopt;
    returnToMapOfProbe(*webView);
    // The probe browsed in the session of the map on screen: only a page of that map may
    // take it. A page another map holds is that map's, with its own cookies; the address
    // becomes a page of the map on screen instead.
    if (const auto existing = findPageByURL(*settled, true)) {
        fileExternalURLIntoExistingPage(webView, *existing, *settled);
        co_return existing;
    }
    auto filing = fileExternalURLAsNewTopic(webView, *settled, false);
    co_await filing;
    if (alive.expired()) co_return std::nullopt;
    co_return currentSiteNode.get();
}

Task<void> BrowserViewModel::waitForSameSiteIntake(WebViewPtr webView) {
    const auto alive = probeAlive_.token();
    logLine("🔗 Same-domain external URL - foreground probe until settle");
    const double start = scheduler().monotonicNow();
    while (probeWebView.get() == webView && scheduler().monotonicNow() - start < kSameSiteLimit &&
           webViewRegistry().hasActiveProbe(*webView)) {
        auto pause = pauseWhileOpen(kPollInterval);
        co_await pause;
        if (alive.expired()) co_return;
    }
    if (probeWebView.get() == webView) probeWebView = nullptr;
    endExternalIntake(false);
}

std::optional<std::int64_t> BrowserViewModel::mapOfSession(const platform::WebView& webView) const {
    const auto store = webView.dataStore();
    if (!store || !mindmap_) return std::nullopt;
    for (const auto& map : mindmap_->maps.get())
        if (MapDataStores::of(map) == store) return map.id;
    return std::nullopt;
}

void BrowserViewModel::returnToMapOfProbe(const platform::WebView& probe) {
    if (!mindmap_) return;
    const auto mapId = mapOfSession(probe);
    if (!mapId || *mapId == mindmap_->currentMapId.get()) return;
    logLine("🗺️ External URL: back to map " + std::to_string(*mapId) + ", whose session loaded the page");
    maps().switchToMapForProgrammaticOpen(*mapId);
}

void BrowserViewModel::endExternalIntake(bool keepOrigin) {
    isExternalURLProbing = false;
    if (!keepOrigin) externalProbeOriginPageId.reset();
}

void BrowserViewModel::fileExternalURLIntoExistingPage(const WebViewPtr& webView, const SiteNode& existing,
                                                       const Url& settled) {
    auto& registry = webViewRegistry();
    logLine("✅ Found existing page for settled URL: " + existing.id.toString());
    (void)registry.consumeSettledProbe(*webView);
    std::optional<Uuid> pageId;
    if (const auto page = existing.findPage(settled)) {
        pageId = page->id;
    } else if (const auto visit = addVisitToPage(settled, existing.id)) {
        pageId = visit->page.id;
    } else {
        logLine("⚠️ External URL: addVisitToPage failed for sitenode " + existing.id.toString() +
                " — skipping webview bind");
    }
    if (pageId) {
        bindWebViewToPage(webView, *pageId, existing.id);
        if (const auto id = registry.getWebViewId(*webView)) {
            navStateStore().registerWebView(*id);
            logLine("🔗 Bound probe webview " + id->toString() + " to existing page " + pageId->toString());
        }
        registry.associateWebViewWithSiteNode(*webView, existing.id, settled);
        registry.setSourceSiteNode(*webView, existing.id);
        registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    currentSiteNode.set(findSiteNodeById(existing.id).value_or(existing));
    scrollToPageId = existing.id;
    updateLastViewedPageId(settled, existing.id);
    if (pageId)
        history_->push(settled, existing.id, *pageId, false);
    else
        logLine("⚠️ External URL: no resolved page ID — skipping history push");
    resetLoadingState();
    if (pageId) {
        platform::spawn(pageCapture_->extractPageInfo(webView, settled, existing.id));
        platform::spawn(probes_->capturePromotedPage(webView, settled));
    }
    probeWebView = nullptr;
    isExternalURLProbing = false;
    objectWillChange_.emit();
    logLine("📦 Reused probe webview for existing page: " + existing.id.toString());
}

Task<void> BrowserViewModel::fileExternalURLAsNewTopic(WebViewPtr webView, Url settled, bool timedOut) {
    const auto alive = probeAlive_.token();
    auto& registry = webViewRegistry();
    if (!timedOut) {
        logLine("🆕 No existing page for settled URL, creating new topic from probe webview");
        // Only a probe that browsed in the default map's session may be filed there.
        if (SettingsManager::shared().externalLinkDestination.get() == ExternalLinkMapDestination::defaultMap &&
            mindmap_->currentMapId.get() != Map::kDefaultMapId && mapOfSession(*webView) == Map::kDefaultMapId) {
            logLine("🗺️ External URL → new topic; switching from map " + std::to_string(mindmap_->currentMapId.get()) +
                    " to Default before creating");
            maps().switchToMapForProgrammaticOpen(Map::kDefaultMapId);
        }
        (void)registry.consumeSettledProbe(*webView);
    } else {
        registry.clearProbe(*webView);
    }
    const auto created = createSiteNodeFromProbe(creationRecord(settled), settled, webView);
    if (created.pageId) history_->push(settled, created.siteNodeId, *created.pageId, false);
    registry.associateWebViewWithSiteNode(*webView, created.siteNodeId, settled);
    registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    resetLoadingState();
    // The page's own title and description replace the provisional ones.
    platform::spawn(pageCapture_->extractPageInfo(webView, settled, created.siteNodeId));
    platform::spawn(probes_->capturePromotedPage(webView, settled));
    if (timedOut) {
        probeWebView = nullptr;
        isExternalURLProbing = false;
    }
    TopicNamingRequest request{created.siteNodeId, created.branchId, settled, {}, {}, {}};
    {
        auto reading = readPageNamingText(webView, settled);
        PageNamingText page = co_await reading;
        request.html = std::move(page.html);
        request.title = std::move(page.title);
        request.metaDescription = std::move(page.description);
    }
    if (alive.expired()) co_return;
    logLine(timedOut ? "🏷️ External URL (timed out) - triggering topic naming with the title it has"
                     : "🏷️ External URL - triggering topic naming");
    if (analyzeAndNameBranch) {
        auto naming = analyzeAndNameBranch(request);
        co_await naming;
        if (alive.expired()) co_return;
    }
    if (!timedOut) {
        probeWebView = nullptr;
        isExternalURLProbing = false;
    }
}

// Whether an address is in the map already is known only once the map's topics are in:
// a link given at launch can settle while a large map is still being read, and filing
// it before would make a second topic for a page the map holds.
Task<void> BrowserViewModel::waitForMapLoad() {
    if (!mindmap_ || mindmap_->isLoaded.get()) co_return;
    const auto alive = probeAlive_.token();
    logLine("🔗 External URL settled before the map is in; filing it once the map has loaded");
    const double start = scheduler().monotonicNow();
    while (!alive.expired() && mindmap_ && !mindmap_->isLoaded.get() &&
           scheduler().monotonicNow() - start < kMapLoadLimit) {
        auto pause = pauseWhileOpen(kPollInterval);
        co_await pause;
    }
}

Task<void> BrowserViewModel::fileTimedOutExternalProbe(WebViewPtr webView, Url handedOver) {
    auto& registry = webViewRegistry();
    const auto probe = registry.getProbe(*webView);
    if (!probe) {
        logLine("🔗 External URL probe was cancelled at timeout - not creating bogus sitenode");
        probeWebView = nullptr;
        endExternalIntake(false);
        co_return;
    }
    // A page that has not loaded anything yet is not filed under a guess: it goes on
    // as an ordinary new search, filed when it settles and dropped when it never loads.
    const auto& observed = observed_[webView.get()];
    if (!registry.getSettledProbeURL(*webView) && !observed.lastFinishedURL) {
        logLine("⏱️ External URL has not loaded within " + std::to_string(static_cast<int>(kSettleLimit)) +
                " s — filing it only once it loads: " + handedOver.redactedForLog());
        ProbeNavigationInfo goingOn = *probe;
        goingOn.isExternalURLProbe = false;
        registry.startProbe(*webView, goingOn);
        newSearchRestore = NewSearchRestore{};
        if (currentSiteNode.get()) newSearchRestore->priorSiteNodeId = currentSiteNode.get()->id;
        endExternalIntake(true);
        co_return;
    }
    Url chosen = handedOver;
    if (const auto settled = registry.getSettledProbeURL(*webView)) {
        chosen = *settled;
        logLine("⚠️ External URL probe timed out but was settled - using settled URL: " + chosen.redactedForLog());
    } else if (const auto real = registry.getProbeLastRealURL(*webView)) {
        chosen = *real;
        logLine("⚠️ External URL probe timed out, using last real URL from redirect chain: " + chosen.redactedForLog());
    } else if (const auto shown = webView->url(); shown && !probe::isAboutURL(*shown)) {
        chosen = *shown;
    }
    logLine("⚠️ External URL probe timed out, creating SiteNode with URL: " + chosen.redactedForLog());
    const auto alive = probeAlive_.token();
    auto mapIn = waitForMapLoad();
    co_await mapIn;
    if (alive.expired()) co_return;
    returnToMapOfProbe(*webView);
    // An address the map already holds is visited again, not filed a second time.
    if (const auto existing = findPageByURL(chosen, true)) {
        if (!registry.getSettledProbeURL(*webView)) registry.settleProbe(*webView, chosen);
        fileExternalURLIntoExistingPage(webView, *existing, chosen);
        co_return;
    }
    auto filing = fileExternalURLAsNewTopic(webView, chosen, true);
    co_await filing;
}

}  // namespace ombrel
