// Opening a startup tile, and warming the startup set at start-up: each pin in a
// background web view of its own, in its own map's session.

#include "ViewModels/Startup/StartupTiles.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/Startup/StartupTilesHost.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

// Looks the page up afresh, since the call comes a main-loop turn after the tile was opened and
// the page may be gone by then. `target` and `tile` are copies, so they stay valid whatever the
// map switch does to the graph. The switch precedes the visit and the activation, which must
// happen in the page's own map.
void StartupTiles::openPageInItsMap(const Uuid& pageId) {
    const auto* graph = parts_.graph;
    if (!graph) return;
    const auto at = topic_lookups::findLivePageAt(graph->branches(), pageId);
    if (!at) return;
    const std::int64_t mapId = graph->branches()[at->branch].mapId;
    const SiteNode target = topic_lookups::siteNodeAt(graph->branches(), *at);
    const Page tile = topic_lookups::pageAt(graph->branches(), *at);
    if (mapId != graph->currentMapId.get()) parts_.maps.switchToMapForProgrammaticOpen(mapId);
    parts_.activation.noteUserVisit(target.id);
    parts_.activation.activateExistingNode(tile.url, target, tile.id);
}

// Tries the quickest way first: a live pin is activated at once, otherwise the page is loaded in
// the background and its web view put on screen. A tile of another map, or a step that fails on
// the way, is handed to `openPageInItsMap`.
void StartupTiles::openStartupTile(const Uuid& pageId) {
    auto* graph = parts_.graph;
    if (!graph) return;
    const auto found = findPageWithSiteNode(pageId);
    if (!found) return;
    const Page page = found->first;
    const SiteNode node = found->second;
    // Carries the id alone, so nothing read here is stale when the posted task runs, and the guard
    // drops the task when the tiles are gone by then.
    const auto handOff = [this, pageId] {
        platform::Scheduler::main().post(alive_.guard([this, pageId] { openPageInItsMap(pageId); }));
    };
    std::optional<std::int64_t> mapId;
    const auto live = [](const Branch& topic) { return !topic.deletedAt; };
    if (const auto at = topic_lookups::findSiteNodeAt(graph->branches(), node.id, true, live))
        mapId = graph->branches()[at->branch].mapId;
    // No map id means no live topic holds the node any more; the hand-off then finds no page and
    // ends quietly.
    if (!mapId || *mapId != graph->currentMapId.get()) return handOff();
    if (parts_.pins.isLivePin(page)) return parts_.pins.activateLivePin(page);

    PageStateCache::shared().remove(pageId);
    auto& registry = parts_.registry;
    const auto active = registry.getActiveWebView();
    // A web view still bound to the pin but showing another page: the pin lets go of it.
    // It is destroyed only when it is neither on screen nor showing a page of its own,
    // so a page the user roamed to is never lost.
    if (page.boundWebViewId)
        if (const auto stale = registry.getWebView(*page.boundWebViewId)) {
            const Uuid staleId = *page.boundWebViewId;
            graph->unbindWebView(pageId, node.id);
            const auto shown = stale->url();
            // When the web view shows the URL of several other pages of the node, the last one
            // found is taken, as the loop does not stop at the first.
            std::optional<Page> roamed;
            if (shown)
                for (const auto& other : node.activePages())
                    if (other.id != pageId && other.url.matchesForPageIdentity(*shown)) roamed = other;
            // The web view passes to the page it now shows: if pin P's view has roamed to Q's URL,
            // P is unbound and Q gets the view. A Q with a web view of its own keeps that one.
            if (roamed && !roamed->boundWebViewId) graph->bindWebView(staleId, roamed->id, node.id);
            if (stale != active && !shown) destroyWebView(staleId);
        }

    platform::WebViewPtr accepted;
    // Two tries, because the first may give back a web view that is neither loading nor showing
    // the page. That one is unbound, so that the second try does not start from the same binding.
    for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
        const auto current = findPageWithSiteNode(pageId);
        if (!current) return handOff();
        parts_.liveWebViews.loadPageInBackground(current->first, current->second);
        // The load records its web view in the graph, not in `current`, which is a copy; the page
        // must be read again to see the binding.
        const auto again = findPageWithSiteNode(pageId);
        if (!again || !again->first.boundWebViewId) return handOff();
        const Uuid boundId = *again->first.boundWebViewId;
        auto view = registry.getWebView(boundId);
        if (!view) return handOff();
        // While a web view is still loading its URL is not compared. Once it has stopped, it must
        // show the page's own URL.
        if (view->isLoading() || (view->url() && again->first.url.matchesForPageIdentity(*view->url()))) {
            accepted = view;
            break;
        }
        graph->unbindWebView(pageId, node.id);
        // The web view on screen loses the binding but is not destroyed, so the user keeps what
        // they are looking at.
        if (view != active) destroyWebView(boundId);
    }
    if (!accepted) return handOff();
    showBoundWebView(accepted, page, node.id);
}

void StartupTiles::preloadStartupPins() {
    auto* graph = parts_.graph;
    if (!graph) return;
    // The map's rows are read after the first page has painted: the preload waits for them.
    if (!graph->isLoaded.get()) {
        // Calls made while the map is still loading share one callback, so the set is not queued
        // once for each call.
        if (!waitingForMapToPreload_) {
            waitingForMapToPreload_ = true;
            graph->whenLoaded(alive_.guard([this] {
                // Cleared before the retry is posted, so that the retry can wait again should the
                // map not be loaded by then.
                waitingForMapToPreload_ = false;
                platform::Scheduler::main().post(alive_.guard([this] { preloadStartupPins(); }));
            }));
        }
        return;
    }
    const auto currentMap = graph->currentMapId.get();
    const auto items = StartupPreload::items(graph->branches(), graph->liveMapIds(), currentMap);
    if (items.empty()) return;
    const auto foreign = std::count_if(items.begin(), items.end(),
                                       [&](const StartupPreload::Item& item) { return item.mapId != currentMap; });
    logLine("🚀 StartupPreload: " + std::to_string(items.size()) + " pins (" + std::to_string(foreign) +
            " foreign-map)");
    // One pin per main-loop turn, in list order.
    for (const auto& item : items)
        platform::Scheduler::main().post(alive_.guard([this, item] { preloadStartupPin(item); }));
}

// Runs some turns after the list was made, so the topic, the node, the page and its flags are all
// looked up again from the item's ids, and a pin that no longer qualifies is dropped without a
// trace.
void StartupTiles::preloadStartupPin(const StartupPreload::Item& item) {
    const auto* graph = parts_.graph;
    if (!graph) return;
    std::optional<SiteNode> node;
    std::optional<Page> page;
    if (const auto b = graph->branchIndex(item.branchId); b && !graph->branches()[*b].deletedAt)
        if (const auto n = topic_lookups::siteNodeIndex(graph->branches()[*b], item.siteNodeId, true))
            node = graph->branches()[*b].siteNodes[*n];
    if (!node) return;
    for (const auto& candidate : node->pages)
        if (candidate.id == item.pageId && !candidate.deletedAt) page = candidate;
    // Pages deleted or unpinned since the list was made are not warmed.
    if (!page || !page->isPinned() || !page->isLoadOnStartup()) return;
    if (parts_.pins.isLivePin(*page)) return;
    // A bound id counts only while the registry still holds its web view; a binding left over from
    // one that is gone does not stop the warming.
    if (page->boundWebViewId && parts_.registry.getWebView(*page->boundWebViewId)) return;
    // Compared with the map on show now, not when the list was made: the user may have switched
    // maps between two pins.
    const bool currentMap = item.mapId == graph->currentMapId.get();
    // A local file the user flagged loads in a web view of its own, the file alone:
    // nothing grants the page read access to the folder around it.
    if (currentMap && !page->url.isFileUrl()) {
        parts_.liveWebViews.loadPageInBackground(*page, *node);
        return;
    }
    if (!PageLoader::isLoadAllowed(page->url, PageLoader::LoadRequester::user)) return;
    std::shared_ptr<platform::WebsiteDataStore> store;
    // Among the current map's pins, just local files get this far; the others went through
    // `loadPageInBackground` above.
    if (currentMap) {
        store = parts_.maps.currentMapDataStore();
    } else {
        std::optional<Map> map;
        for (const auto& candidate : graph->maps.get())
            if (candidate.id == item.mapId) map = candidate;
        if (!map) {
            logLine("⚠️ StartupPreload: map " + std::to_string(item.mapId) + " not found for pin " +
                    item.pageId.toString() + " — skipped");
            return;
        }
        store = MapDataStores::of(*map);
    }
    loadPinInStore(*page, *node, std::move(store));
}

std::optional<std::pair<Page, SiteNode>> StartupTiles::findPageWithSiteNode(const Uuid& pageId) const {
    return parts_.graph ? site_node_lookups::findPageWithSiteNode(*parts_.graph, pageId) : std::nullopt;
}

// Both records are kept under the same id, so they are dropped together; otherwise the navigation
// state would outlive its web view.
void StartupTiles::destroyWebView(const Uuid& webViewId) {
    parts_.registry.destroyWebView(webViewId);
    parts_.navigationStates.unregisterWebView(webViewId);
}

void StartupTiles::showBoundWebView(const platform::WebViewPtr& webView, const Page& page, const Uuid& siteNodeId) {
    // Read once, so that the two later tests agree: either the loading indication begins or the
    // instant switch completes, not both or neither, even if the load ends in between.
    const bool loading = webView->isLoading();
    state_.activeLiveURL = std::nullopt;
    state_.activeLiveTitle = std::nullopt;
    if (loading) parts_.loader.beginLoading();
    parts_.registry.setWebViewActive(*webView, parts_.pins.displacedTileSwitchDisposition());
    parts_.registry.setSourceSiteNode(*webView, siteNodeId);
    // Taken from the graph again, because `currentSiteNode` holds a copy and the bindings may have
    // changed since the caller read the node.
    if (parts_.graph)
        if (const auto fresh = site_node_lookups::findSiteNodeById(*parts_.graph, siteNodeId))
            state_.currentSiteNode = *fresh;
    parts_.loader.visits().setLastViewedPageId(page.id, siteNodeId);
    parts_.activation.emitTileClickOnActive(page.id, page.url, siteNodeId);
    if (!loading) parts_.activation.completeInstantSwitch();
}

// The order matters. The observation is set up before the load, so that its URL changes are seen;
// registering yields the id that the later records need; and the background and warming marks are
// in place before the load starts. The limit on web views is applied last, with the new one
// already registered.
void StartupTiles::loadPinInStore(const Page& page, const SiteNode& node,
                                  std::shared_ptr<platform::WebsiteDataStore> store) {
    auto webView = WebViewFactory::shared().makeWebView(std::move(store));
    if (!webView || !parts_.graph) return;
    auto& registry = parts_.registry;
    parts_.loader.setupURLObservation(webView);
    const Uuid webViewId = registry.registerWebView(webView);
    parts_.navigationStates.registerWebView(webViewId);
    parts_.graph->bindWebView(webViewId, page.id, node.id);
    AudioPlaybackService::shared().observeWebView(webViewId, node.id);
    registry.associateWebViewWithSiteNode(*webView, node.id, page.url);
    registry.setSourceSiteNode(*webView, node.id);
    registry.markAsBackgroundLoad(*webView);
    registry.markAsWarmingPin(*webView);
    parts_.loader.standardLoad(*webView, page.url);
    registry.releaseWebViewsOverLimit(webViewId);
}

}  // namespace ombrel
