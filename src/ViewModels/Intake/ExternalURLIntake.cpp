// The intake of addresses handed in from outside: the queue, the settle poll of the
// probe, and the filing of what it settled at (a known page, the site on show, a new topic).

#include "ViewModels/Intake/ExternalURLIntake.h"

#include "Models/Map.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Date.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewEntry.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Shared/PageNamingText.h"
#include "ViewModels/Shared/ProbeDestination.h"

namespace ombrel {

using platform::logLine;
using platform::Task;

namespace {

// Seconds between two looks in each of the polls here, so a change in the registry is noticed
// about a tenth of a second late. Against the settle limit that makes roughly a hundred looks.
constexpr double kPollInterval = 0.1;
// The limit is tested before the registry on each round, so an address that settles during the
// last pause leaves the loop as timed out. fileTimedOutProbe() therefore asks for a settled
// address once more.
constexpr double kSettleLimit = 10.0;
/// The longest a settled address waits for the map to be in before it is filed anyway.
constexpr double kMapLoadLimit = 60.0;
// Limit for an in-place visit. When it runs out the intake lets go of the web view and files
// nothing itself.
constexpr double kSameSiteLimit = 12.0;
// The record a new topic is made from. The chain starts afresh with the address passed in: if A
// redirected to B and settled there, the record holds B as the initial address and {B} as the
// chain, and A is not carried along.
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

ExternalURLIntake::ExternalURLIntake(ExternalURLIntakeHost& host, Parts parts, ExternalURLIntakeViewState state)
    : host_(host), parts_(std::move(parts)), state_(state) {}

// A web address needs a valid host, while a file address passes on its scheme alone. The function
// is static and has no side effects, so it can be asked before an intake exists.
bool ExternalURLIntake::accepts(const Url& url) {
    const auto scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return url.hasValidHost();
    return scheme == "file";
}

// Returns without waiting for the filing. While an intake runs the address is only queued, and the
// runner under way picks it up when its current intake is done.
void ExternalURLIntake::open(const Url& url) {
    // Tested before the queue, so refused addresses take up none of its places.
    if (!accepts(url)) {
        logLine("⚠️ Refusing an address from outside that is not a web page or a file: " + url.scheme());
        return;
    }
    if (isProbing.get()) {
        // The newest address is the one given up: with 64 waiting, the 65th is dropped and those
        // already queued keep their places.
        if (pending_.size() >= kMaxQueued) {
            logLine("⚠️ Too many addresses waiting to open; dropping " + url.redactedForLog());
            return;
        }
        logLine("🔗 External URL waits for the intake under way: " + url.redactedForLog());
        pending_.push_back(url);
        return;
    }
    platform::spawn(runIntakes(url));
}

// Files the first address, then empties the queue in order of arrival. The address is taken by
// value because the coroutine can outlive the reference that open() was called with.
Task<void> ExternalURLIntake::runIntakes(Url first) {
    const auto alive = alive_.token();
    {
        auto handling = handle(first);
        co_await handling;
    }
    // The token is tested first because the queue and the flag are members, gone if the intake was
    // destroyed during the await. The flag is tested again because a timed-out filing clears it
    // before its naming ends: an open() in that gap starts its own runner, and this one then
    // leaves the queue to it.
    while (!alive.expired() && !pending_.empty() && !isProbing.get()) {
        // Copied and removed before the await, so that queuedCount() and the limit in open() count
        // only addresses still waiting.
        const Url next = pending_.front();
        pending_.pop_front();
        auto handling = handle(next);
        co_await handling;
    }
}

std::optional<SiteNode> ExternalURLIntake::findPageByURL(const Url& url) const {
    return site_node_lookups::findPageByURL(parts_.graph, state_.currentSiteNode.get(), url, true);
}

// Picks the map, starts the probe, waits for it to settle and hands it to one of the filing
// methods. From the moment isProbing is set, each path that ends while the intake is alive has to
// clear it, here or in the method it hands over to; otherwise later addresses would queue without
// end.
Task<void> ExternalURLIntake::handle(Url url) {
    const auto alive = alive_.token();
    auto& currentSiteNode = state_.currentSiteNode;
    // A second run at this point would overwrite the probe web view and the origin of the one
    // under way.
    if (isProbing.get()) {
        logLine("🔗 Ignoring external URL (already probing): " + url.redactedForLog());
        co_return;
    }
    // Without a graph there is nothing to file into, so this returns before the flag is set or a
    // page is loaded.
    GraphContents* const graph = parts_.graph;
    if (!accepts(url) || !graph) co_return;
    const bool toDefaultMap =
        SettingsManager::shared().externalLinkDestination.get() == ExternalLinkMapDestination::defaultMap;
    // The switch comes before the web view is made, since the probe takes the session of the map
    // on screen. With map 3 on screen and the default map as destination, an address map 3 already
    // holds stays there, and an unknown one moves to the default map first.
    if (!findPageByURL(url) && toDefaultMap && graph->currentMapId.get() != Map::kDefaultMapId) {
        logLine("🗺️ External URL → switching from map " + std::to_string(graph->currentMapId.get()) +
                " to Default before any handling");
        parts_.maps.switchToMapForProgrammaticOpen(Map::kDefaultMapId);
    }
    isProbing = true;
    // Only the id is kept, and it is read after the possible switch, so it names the site node on
    // show as the probe starts.
    originPageId_ = currentSiteNode.get() ? std::optional<Uuid>(currentSiteNode.get()->id) : std::nullopt;

    // The site on show takes an address of its own site as an in-place visit.
    std::optional<SiteNode> reuse;
    if (const auto& current = currentSiteNode.get(); current && current->isLive()) {
        // The test for an empty host matters for addresses that have none: two empty hosts have
        // equal base domains and would count as one site.
        const std::string host = current->url().effectiveHost();
        if (!host.empty() && site_domain::baseDomain(host) == site_domain::baseDomain(url.effectiveHost()))
            reuse = current;
    }
    if (reuse) {
        logLine("🔗 External URL same domain as Default's current SiteNode, will add to: " + reuse->id.toString());
        // The page about to be left is pinned before the load replaces it on show. One that is
        // pinned already is left alone.
        if (const auto last = reuse->lastViewedPage(); last && !last->isPinned()) {
            parts_.pins.pinPage(reuse->id, last->id);
            logLine("📌 External-URL same-domain reuse: pinned current page " + last->id.toString().substr(0, 8) +
                    " before navigating in-place");
        }
    }

    auto& registry = parts_.registry;
    // No site node is passed, even for an in-place visit: until it is filed, the web view belongs
    // to the probe alone.
    const auto webView = parts_.loader.webViewForLoad(url, std::nullopt).webView;
    // The flag is taken back here because nothing further on would clear it, and open() would then
    // queue each later address.
    if (!webView) {
        isProbing = false;
        co_return;
    }
    parts_.loader.setupURLObservation(webView);
    state_.probeWebView = webView;
    ProbeNavigationInfo info;
    info.initialClickURL = url;
    info.redirectChain = {url};
    info.startTime = Date::now();
    // The two records steer what happens after the load. An in-place visit names the site node,
    // its topic if one contains it, and the host it came from, and it is not marked as an external
    // probe. An address for a new topic has an empty origin host and carries that mark.
    if (reuse) {
        info.originSiteNodeId = reuse->id;
        if (const auto topic = site_node_lookups::findBranchContaining(*graph, reuse->id))
            info.originBranchId = topic->id;
        info.clickedFromHost = reuse->url().effectiveHost();
        info.beginSearchHere = true;
    } else {
        info.clickedFromHost = std::string();
        info.isExternalURLProbe = true;
        info.isNewSearch = true;
    }
    // The probe is registered before the load starts, so the load's events find it and the first
    // round of the poll does not take it for cancelled.
    registry.startProbe(*webView, info);
    logLine("🔬 Started external URL probe: " + url.redactedForLog() +
            " (isExternalURLProbe: " + (reuse ? "false" : "true") + ")");
    parts_.loader.standardLoad(*webView, url);

    // This path only waits for the in-place visit to end; none of the filing methods below is
    // called for it.
    if (reuse) {
        auto waiting = waitForSameSiteIntake(webView);
        co_await waiting;
        co_return;
    }

    // The settle poll: the finished-load handler settles an intake probe without filing it.
    auto& clock = platform::Scheduler::main();
    const double start = clock.monotonicNow();
    std::optional<Url> settled;
    while (true) {
        if (clock.monotonicNow() - start >= kSettleLimit) break;
        // The registry no longer holds this probe, so there is nothing left for this intake to
        // file. It gives up its flag and its origin and touches nothing else.
        if (!registry.hasActiveProbe(*webView)) {
            logLine("🔗 External URL probe was cancelled (cross-domain redirect transfer) - exiting poll loop");
            endIntake(false);
            co_return;
        }
        // An assignment, not a comparison: the loop ends once the optional holds an address. If
        // time runs out first it stays empty, which is how the code below tells a timeout from a
        // settled page.
        if ((settled = registry.getSettledProbeURL(*webView))) break;
        auto pause = host_.pauseWhileOpen(kPollInterval);
        co_await pause;
        if (alive.expired()) co_return;
    }
    if (!settled) {
        auto timingOut = fileTimedOutProbe(webView, url);
        co_await timingOut;
        co_return;
    }
    logLine("🔬 External URL probe settled to: " + settled->redactedForLog());
    // The wait, the return to the probe's map and the lookup have to run in this order, because
    // findPageByURL() sees only what the graph holds at that moment.
    auto mapIn = waitForMapLoad();
    co_await mapIn;
    if (alive.expired()) co_return;
    // If the page loaded in the session of map 2 and the user went to map 5 meanwhile, this goes
    // back to 2, and the lookup below then searches map 2.
    returnToMapOfProbe(*webView);
    // The probe browsed in the session of the map on screen: only a page of that map may
    // take it. A page another map holds is that map's, with its own cookies; the address
    // becomes a page of the map on screen instead.
    if (const auto existing = findPageByURL(*settled)) {
        fileIntoExistingPage(webView, *existing, *settled);
        co_return;
    }
    auto filing = fileAsNewTopic(webView, *settled, false);
    co_await filing;
}

// Ends when the page pane shows another probe or none, when the registry drops this one, or when
// the limit is reached. These ends are treated alike, since the outcome of the visit is not
// decided here.
Task<void> ExternalURLIntake::waitForSameSiteIntake(platform::WebViewPtr webView) {
    const auto alive = alive_.token();
    auto& clock = platform::Scheduler::main();
    const double start = clock.monotonicNow();
    while (state_.probeWebView.get() == webView && clock.monotonicNow() - start < kSameSiteLimit &&
           parts_.registry.hasActiveProbe(*webView)) {
        auto pause = host_.pauseWhileOpen(kPollInterval);
        co_await pause;
        if (alive.expired()) co_return;
    }
    // Cleared only while it is still this web view, because another probe may have been put on
    // show during a pause.
    if (state_.probeWebView.get() == webView) state_.probeWebView = nullptr;
    endIntake(false);
}

// Finds the map by comparing its data store with the web view's, and the first match wins. An
// empty result covers a missing store, a missing graph and a store that belongs to no map listed.
std::optional<std::int64_t> ExternalURLIntake::mapOfSession(const platform::WebView& webView) const {
    const auto store = webView.dataStore();
    const GraphContents* graph = parts_.graph;
    if (!store || !graph) return std::nullopt;
    for (const auto& map : graph->maps.get())
        if (MapDataStores::of(map) == store) return map.id;
    return std::nullopt;
}

void ExternalURLIntake::returnToMapOfProbe(const platform::WebView& probe) {
    const GraphContents* graph = parts_.graph;
    if (!graph) return;
    const auto mapId = mapOfSession(probe);
    // A session that matches no map leaves the map on screen as it is.
    if (!mapId || *mapId == graph->currentMapId.get()) return;
    logLine("🗺️ External URL: back to map " + std::to_string(*mapId) + ", whose session loaded the page");
    parts_.maps.switchToMapForProgrammaticOpen(*mapId);
}

// keepOrigin is for a probe that goes on as an ordinary search after the intake is over:
// originPageId() then still answers although isProbing is false.
void ExternalURLIntake::endIntake(bool keepOrigin) {
    isProbing = false;
    if (!keepOrigin) originPageId_.reset();
}

// Runs without a pause, so no other main-thread work sees the page half filed. An empty pageId
// marks a failed visit: the site node is still shown, but binding, history and capture are
// skipped.
void ExternalURLIntake::fileIntoExistingPage(const platform::WebViewPtr& webView, const SiteNode& existing,
                                             const Url& settled) {
    auto& registry = parts_.registry;
    (void)registry.consumeSettledProbe(*webView);
    // The site node was found by address, yet it may hold no page that matches the settled one. In
    // that case a visit is added, and the id of its page is used from here on.
    std::optional<Uuid> pageId;
    if (const auto page = existing.findPage(settled)) {
        pageId = page->id;
    } else if (const auto visit = parts_.loader.visits().addVisitToPage(settled, existing.id)) {
        pageId = visit->page.id;
    } else {
        logLine("⚠️ External URL: addVisitToPage failed for sitenode " + existing.id.toString() +
                " — skipping webview bind");
    }
    if (pageId) {
        parts_.loader.visits().bindWebViewToPage(webView, *pageId, existing.id);
        if (const auto id = registry.getWebViewId(*webView)) parts_.navigationStates.registerWebView(*id);
        registry.associateWebViewWithSiteNode(*webView, existing.id, settled);
        registry.setSourceSiteNode(*webView, existing.id);
        registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    const GraphContents* graph = parts_.graph;
    // Read again from the graph because adding the visit or binding the web view may have changed
    // the node since `existing` was copied. The copy serves only if the node is no longer found.
    const auto live = site_node_lookups::findSiteNodeById(graph, existing.id);
    state_.currentSiteNode.set(live.value_or(existing));
    state_.scrollToSiteNodeId = existing.id;
    parts_.loader.visits().updateLastViewedPageId(settled, existing.id);
    if (pageId)
        parts_.history.push(settled, existing.id, *pageId, false);
    else
        logLine("⚠️ External URL: no resolved page ID — skipping history push");
    parts_.loader.resetLoadingState();
    if (pageId) {
        // Both are spawned and not awaited, so the page counts as filed while its description and
        // pictures are still on their way.
        platform::spawn(parts_.capture.extractPageInfo(webView, settled, existing.id));
        platform::spawn(parts_.probes.capturePromotedPage(webView, settled));
    }
    // The probe and the flag are cleared before announceChange(), so whoever reads the state on
    // that call finds the filed page and no intake under way.
    state_.probeWebView = nullptr;
    isProbing = false;
    host_.announceChange();
    if (pageId) parts_.loader.followPageMovedOnSince(webView, settled);
}

// timedOut also decides when the intake ends. A settled page keeps isProbing set until its topic
// is named, so queued addresses wait for the naming; a timed-out one gives up the flag before the
// naming starts.
Task<void> ExternalURLIntake::fileAsNewTopic(platform::WebViewPtr webView, Url settled, bool timedOut) {
    const auto alive = alive_.token();
    auto& registry = parts_.registry;
    if (!timedOut) {
        logLine("🆕 No existing page for settled URL, creating new topic from probe webview");
        // Only a probe that browsed in the default map's session may be filed there.
        const GraphContents* graph = parts_.graph;
        // A probe that browsed in map 4 is filed in map 4 even if the setting names the default
        // map. An unknown session compares unequal to the default id, so it causes no switch
        // either.
        if (SettingsManager::shared().externalLinkDestination.get() == ExternalLinkMapDestination::defaultMap &&
            graph && graph->currentMapId.get() != Map::kDefaultMapId &&
            mapOfSession(*webView) == Map::kDefaultMapId) {
            logLine("🗺️ External URL → new topic; switching from map " + std::to_string(graph->currentMapId.get()) +
                    " to Default before creating");
            parts_.maps.switchToMapForProgrammaticOpen(Map::kDefaultMapId);
        }
        (void)registry.consumeSettledProbe(*webView);
    } else {
        // A timed-out probe may have no settled address to consume, so it is cleared outright.
        registry.clearProbe(*webView);
    }
    // The record is built anew from the settled address, since the registry's own was given up
    // just above.
    const auto created = parts_.loader.visits().createSiteNodeFromProbe(creationRecord(settled), settled, webView);
    if (created.pageId) parts_.history.push(settled, created.siteNodeId, *created.pageId, false);
    registry.associateWebViewWithSiteNode(*webView, created.siteNodeId, settled);
    registry.setWebViewActive(*webView, WebViewRegistry::DisplacedWebViewDisposition::keep);
    parts_.loader.resetLoadingState();
    // The page's own title and description replace the provisional ones.
    platform::spawn(parts_.capture.extractPageInfo(webView, settled, created.siteNodeId));
    platform::spawn(parts_.probes.capturePromotedPage(webView, settled));
    parts_.loader.followPageMovedOnSince(webView, settled);
    // A page that was slow to load may be slow to read as well, so the pane and the queue are not
    // kept waiting for the naming text.
    if (timedOut) {
        state_.probeWebView = nullptr;
        isProbing = false;
    }
    PageNamingText page;
    {
        auto reading = readPageNamingText(webView, settled);
        PageNamingText read = co_await reading;
        page = std::move(read);
    }
    // The site node is already filed by now, so if the intake is gone only the naming is given up.
    if (alive.expired()) co_return;
    logLine(timedOut ? "🏷️ External URL (timed out) - triggering topic naming with the title it has"
                     : "🏷️ External URL - triggering topic naming");
    {
        auto naming = parts_.topicUpkeep.nameNewTopic(created.siteNodeId, created.branchId, settled, std::move(page.html),
                                                     std::move(page.title), std::move(page.description));
        co_await naming;
        if (alive.expired()) co_return;
    }
    // Held until here so that the next queued address does not start a probe while this topic is
    // still being named.
    if (!timedOut) {
        state_.probeWebView = nullptr;
        isProbing = false;
    }
}

// Whether an address is in the map already is known only once the map's topics are in:
// a link given at launch can settle while a large map is still being read, and filing
// it before would make a second topic for a page the map holds.
Task<void> ExternalURLIntake::waitForMapLoad() {
    // The usual case: with the map loaded, or no graph at all, the caller goes on without a pause.
    const GraphContents* graph = parts_.graph;
    if (!graph || graph->isLoaded.get()) co_return;
    const auto alive = alive_.token();
    logLine("🔗 External URL settled before the map is in; filing it once the map has loaded");
    auto& clock = platform::Scheduler::main();
    const double start = clock.monotonicNow();
    // The token comes first because parts_ is a member of the intake. Reaching the limit looks the
    // same to the caller as a loaded map, and the caller has to test its own token after the
    // await.
    while (!alive.expired() && parts_.graph && !parts_.graph->isLoaded.get() &&
           clock.monotonicNow() - start < kMapLoadLimit) {
        auto pause = host_.pauseWhileOpen(kPollInterval);
        co_await pause;
    }
}

// Decides among three ends: a cancelled probe is dropped, one that has loaded nothing goes on as
// an ordinary search, and any other is filed under the best address known.
Task<void> ExternalURLIntake::fileTimedOutProbe(platform::WebViewPtr webView, Url handedOver) {
    auto& registry = parts_.registry;
    const auto probe = registry.getProbe(*webView);
    if (!probe) {
        logLine("🔗 External URL probe was cancelled at timeout - not creating bogus sitenode");
        state_.probeWebView = nullptr;
        endIntake(false);
        co_return;
    }
    // A page that has not loaded anything yet is not filed under a guess: it goes on
    // as an ordinary new search, filed when it settles and dropped when it never loads.
    if (!registry.getSettledProbeURL(*webView) && !parts_.loader.lastFinishedURL(*webView)) {
        logLine("⏱️ External URL has not loaded within " + std::to_string(static_cast<int>(kSettleLimit)) +
                " s — filing it only once it loads: " + handedOver.redactedForLog());
        // The running probe is registered again with a copy of its record that lacks the external
        // mark. isNewSearch stays true from handle(), so from here on it counts as a new search.
        ProbeNavigationInfo goingOn = *probe;
        goingOn.isExternalURLProbe = false;
        registry.startProbe(*webView, goingOn);
        auto& restore = state_.newSearchRestore;
        // Replaced as a whole, so nothing from an earlier search remains. The site node on show is
        // noted as the one to go back to if the page never loads.
        restore = NewSearchRestore{};
        if (state_.currentSiteNode.get()) restore->priorSiteNodeId = state_.currentSiteNode.get()->id;
        // The origin is kept and the probe web view stays in the pane, because the load itself
        // goes on.
        endIntake(true);
        co_return;
    }
    // Candidates in order of trust: the settled address, the last real one of the redirect chain,
    // what the web view shows unless that is an about: page, and at last the address handed over.
    // If A was handed over, the chain reached B and the view shows about:blank, B is chosen.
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
    const auto alive = alive_.token();
    auto mapIn = waitForMapLoad();
    co_await mapIn;
    if (alive.expired()) co_return;
    returnToMapOfProbe(*webView);
    // An address the map already holds is visited again, not filed a second time.
    if (const auto existing = findPageByURL(chosen)) {
        // fileIntoExistingPage() consumes a settled probe, so one that has not settled is first
        // settled at the chosen address.
        if (!registry.getSettledProbeURL(*webView)) registry.settleProbe(*webView, chosen);
        fileIntoExistingPage(webView, *existing, chosen);
        co_return;
    }
    auto filing = fileAsNewTopic(webView, chosen, true);
    co_await filing;
}

}  // namespace ombrel
