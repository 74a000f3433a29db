#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PageStateCache.h"
#include "Services/PinOrdering.h"
#include "Services/Webviews/WebViewFactory.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

void BrowserViewModel::openPageInItsMap(const Uuid& pageId) {
    if (!mindmap_) return;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.id != pageId || !page.isLive()) continue;
                const SiteNode target = node;
                const Page tile = page;
                if (branch.mapId != mindmap_->currentMapId.get()) maps().switchToMapForProgrammaticOpen(branch.mapId);
                noteUserVisit(target.id);
                activateExistingNode(tile.url, target, tile.id);
                return;
            }
        }
    }
}

void BrowserViewModel::openStartupTile(const Uuid& pageId) {
    if (!mindmap_) return;
    const auto found = findPageWithSiteNode(pageId);
    if (!found) return;
    const Page page = found->first;
    const SiteNode node = found->second;
    const auto handOff = [this, pageId] {
        scheduler().post(alive_.guard([this, pageId] { openPageInItsMap(pageId); }));
    };
    std::optional<std::int64_t> mapId;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        if (std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                        [&](const SiteNode& n) { return n.id == node.id && !n.deletedAt; })) {
            mapId = branch.mapId;
            break;
        }
    }
    if (!mapId || *mapId != mindmap_->currentMapId.get()) return handOff();
    if (isLivePin(page)) return activateLivePin(page);

    PageStateCache::shared().remove(pageId);
    const auto active = registry_->getActiveWebView();
    // A web view still bound to the pin but showing another page: the pin lets go of it.
    // It is destroyed only when it is neither on screen nor showing a page of its own,
    // so a page the user roamed to is never lost.
    if (page.boundWebViewId)
        if (const auto stale = registry_->getWebView(*page.boundWebViewId)) {
            const Uuid staleId = *page.boundWebViewId;
            mindmap_->unbindWebView(pageId, node.id);
            const auto shown = stale->url();
            std::optional<Page> roamed;
            if (shown)
                for (const auto& other : node.activePages())
                    if (other.id != pageId && other.url.matchesForPageIdentity(*shown)) roamed = other;
            if (roamed && !roamed->boundWebViewId) mindmap_->bindWebView(staleId, roamed->id, node.id);
            if (stale != active && !shown) {
                registry_->destroyWebView(staleId);
                navStateStore_->unregisterWebView(staleId);
            }
        }

    platform::WebViewPtr accepted;
    for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
        const auto current = findPageWithSiteNode(pageId);
        if (!current) return handOff();
        loadPageInBackground(current->first, current->second);
        const auto again = findPageWithSiteNode(pageId);
        if (!again || !again->first.boundWebViewId) return handOff();
        const Uuid boundId = *again->first.boundWebViewId;
        auto view = registry_->getWebView(boundId);
        if (!view) return handOff();
        if (view->isLoading() || (view->url() && again->first.url.matchesForPageIdentity(*view->url()))) {
            accepted = view;
            break;
        }
        mindmap_->unbindWebView(pageId, node.id);
        if (view != active) {
            registry_->destroyWebView(boundId);
            navStateStore_->unregisterWebView(boundId);
        }
    }
    if (!accepted) return handOff();

    const bool loading = accepted->isLoading();
    activeLiveURL = std::nullopt;
    activeLiveTitle = std::nullopt;
    if (loading) {
        isLoadingPage = true;
        loadingStartTime = scheduler().monotonicNow();
        startLoadingValidationTimer();
    }
    registry_->setWebViewActive(*accepted, displacedTileSwitchDisposition());
    registry_->setSourceSiteNode(*accepted, node.id);
    if (const auto fresh = findSiteNodeById(node.id)) currentSiteNode = *fresh;
    setLastViewedPageId(pageId, node.id);
    emitTileClickOnActive(pageId, page.url, node.id);
    if (!loading) completeInstantSwitch();
}

void BrowserViewModel::publishPageChange(const Page& page, const Uuid& siteNodeId) {
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
        if (auto fresh = mindmap_->findSiteNode(siteNodeId)) currentSiteNode = *fresh;
    mindmap_->persistPageImmediately(page, siteNodeId);
    objectWillChange_.emit();
    recomputePageFlow();
}

void BrowserViewModel::setLoadOnStartup(bool flag, const Uuid& pageId, const Uuid& siteNodeId, bool warm) {
    if (!mindmap_ || mindmap_->branches().empty()) return;
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != siteNodeId || nodes[n].deletedAt) continue;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p) {
                const Page& found = nodes[n].pages[p];
                if (found.id != pageId) continue;
                if (flag && !found.isPinned()) {
                    logLine("⚠️ setLoadOnStartup: page " + pageId.toString() + " is not pinned — ignoring");
                    return;
                }
                // Closed pages and pages of closed topics never join the startup set.
                if (flag && (found.deletedAt || branches[b].deletedAt)) return;
                mindmap_->editBranch(b, [&](Branch& branch) {
                    Page& page = branch.siteNodes[n].pages[p];
                    if (flag) {
                        page.loadOnStartupAt = Date::now();
                    } else {
                        page.loadOnStartupAt.reset();
                        page.startupSortIndex.reset();
                    }
                });
                const Page updated = mindmap_->branches()[b].siteNodes[n].pages[p];
                publishPageChange(updated, siteNodeId);
                if (flag && warm && !isLivePin(updated)) loadPinAsLivePin(updated);
                return;
            }
            break;
        }
    }
}

void BrowserViewModel::flagPageForStartup(const Uuid& pageId, const Uuid& siteNodeId,
                                          std::optional<long long> insertAtSlot) {
    const auto branch = findBranchContaining(siteNodeId);
    if (!branch) return;
    std::optional<Page> page;
    for (const auto& node : branch->siteNodes) {
        if (node.id != siteNodeId || node.deletedAt) continue;
        for (const auto& candidate : node.pages)
            if (candidate.id == pageId && !candidate.deletedAt) {
                page = candidate;
                break;
            }
        break;
    }
    if (!page) return;
    if (!page->isLoadOnStartup()) {
        if (!page->isPinned()) togglePagePinned(siteNodeId, pageId);
        setLoadOnStartup(true, pageId, siteNodeId, true);
    }
    if (!insertAtSlot) return;
    auto order = currentDockOrderIds();
    std::erase(order, pageId);
    const auto slot = std::clamp<long long>(*insertAtSlot, 0, static_cast<long long>(order.size()));
    order.insert(order.begin() + slot, pageId);
    reorderStartupTiles(order);
}

void BrowserViewModel::flagCurrentPageForStartup() {
    const auto node = currentSiteNode.get();
    if (!node) return;
    const auto branch = findBranchContaining(node->id);
    if (!branch) return;
    const auto last = node->lastViewedPage();
    const auto url = shownPageURL(*node);
    if (!url) return;
    std::optional<Uuid> chosen;
    if (const auto pinned = pinnedPageShowing(*node, *url)) chosen = pinned->id;
    if (!chosen && last && last->url.matchesForPageIdentity(*url)) {
        togglePagePinned(node->id, last->id);
        chosen = last->id;
    }
    if (!chosen) {
        chosen = addPinnedPageToSiteNode(node->id, branch->id, *url, activeLiveTitle.get());
        if (!chosen) return;
        pinCreatedTick = pinCreatedTick.get() + 1;
    }
    if (const auto fresh = findSiteNodeById(node->id))
        for (const auto& page : fresh->activePages())
            if (page.id == *chosen && page.isLoadOnStartup()) return;
    setLoadOnStartup(true, *chosen, node->id, false);
}

std::vector<Uuid> BrowserViewModel::currentDockOrderIds() const {
    if (!mindmap_) return {};
    const auto mapId = mindmap_->currentMapId.get();
    return StartupPreload::pageIdsOfMap(StartupPreload::items(mindmap_->branches(), mindmap_->liveMapIds(), mapId),
                                        mapId);
}

void BrowserViewModel::reorderStartupTiles(const std::vector<Uuid>& orderedPageIds) {
    if (!mindmap_) return;
    const auto stamps = PinOrdering::reorderStamps(orderedPageIds);
    struct Stamp {
        std::size_t branch, node, page;
        std::int64_t index;
    };
    std::vector<Stamp> changed;
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            for (std::size_t p = 0; p < branches[b].siteNodes[n].pages.size(); ++p) {
                const auto& page = branches[b].siteNodes[n].pages[p];
                const auto stamp = stamps.find(page.id);
                if (stamp != stamps.end() && page.startupSortIndex != stamp->second)
                    changed.push_back({b, n, p, stamp->second});
            }
    for (const auto& one : changed) {
        mindmap_->editBranch(one.branch, [&](Branch& branch) {
            branch.siteNodes[one.node].pages[one.page].startupSortIndex = one.index;
        });
        const SiteNode& node = mindmap_->branches()[one.branch].siteNodes[one.node];
        mindmap_->persistPageImmediately(node.pages[one.page], node.id);
    }
    objectWillChange_.emit();
}

void BrowserViewModel::preloadStartupPins() {
    if (!mindmap_) return;
    // The map's rows are read after the first page has painted: the preload waits for them.
    if (!mindmap_->isLoaded.get()) {
        if (!waitingForMapToPreload_) {
            waitingForMapToPreload_ = true;
            mindmap_->whenLoaded(alive_.guard([this] {
                waitingForMapToPreload_ = false;
                scheduler().post(alive_.guard([this] { preloadStartupPins(); }));
            }));
        }
        return;
    }
    const auto currentMap = mindmap_->currentMapId.get();
    const auto items = StartupPreload::items(mindmap_->branches(), mindmap_->liveMapIds(), currentMap);
    if (items.empty()) return;
    const auto foreign = std::count_if(items.begin(), items.end(),
                                       [&](const StartupPreload::Item& item) { return item.mapId != currentMap; });
    logLine("🚀 StartupPreload: " + std::to_string(items.size()) + " pins (" + std::to_string(foreign) +
            " foreign-map)");
    // One pin per main-loop turn, in list order.
    for (const auto& item : items) scheduler().post(alive_.guard([this, item] { preloadStartupPin(item); }));
}

void BrowserViewModel::preloadStartupPin(const StartupPreload::Item& item) {
    if (!mindmap_) return;
    std::optional<SiteNode> node;
    std::optional<Page> page;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.id != item.branchId || branch.deletedAt) continue;
        for (const auto& candidate : branch.siteNodes)
            if (candidate.id == item.siteNodeId && !candidate.deletedAt) {
                node = candidate;
                break;
            }
        break;
    }
    if (!node) return;
    for (const auto& candidate : node->pages)
        if (candidate.id == item.pageId && !candidate.deletedAt) page = candidate;
    // Pages deleted or unpinned since the list was made are not warmed.
    if (!page || !page->isPinned() || !page->isLoadOnStartup()) return;
    if (isLivePin(*page)) return;
    if (page->boundWebViewId && registry_->getWebView(*page->boundWebViewId)) return;
    const bool currentMap = item.mapId == mindmap_->currentMapId.get();
    // A local file the user flagged loads in a web view of its own, the file alone:
    // nothing grants the page read access to the folder around it.
    if (currentMap && !page->url.isFileUrl()) {
        loadPageInBackground(*page, *node);
        return;
    }
    if (!isLoadAllowed(page->url, LoadRequester::user)) return;
    std::shared_ptr<platform::WebsiteDataStore> store;
    if (currentMap) {
        store = maps().currentMapDataStore();
    } else {
        std::optional<Map> map;
        for (const auto& candidate : mindmap_->maps.get())
            if (candidate.id == item.mapId) map = candidate;
        if (!map) {
            logLine("⚠️ StartupPreload: map " + std::to_string(item.mapId) + " not found for pin " +
                    item.pageId.toString() + " — skipped");
            return;
        }
        store = MapDataStores::of(*map);
    }
    auto webView = WebViewFactory::shared().makeWebView(store);
    if (!webView) return;
    setupURLObservation(webView);
    const Uuid webViewId = registry_->registerWebView(webView);
    navStateStore_->registerWebView(webViewId);
    mindmap_->bindWebView(webViewId, page->id, node->id);
    AudioPlaybackService::shared().observeWebView(webViewId, node->id);
    registry_->associateWebViewWithSiteNode(*webView, node->id, page->url);
    registry_->setSourceSiteNode(*webView, node->id);
    registry_->markAsBackgroundLoad(*webView);
    registry_->markAsWarmingPin(*webView);
    standardLoad(*webView, page->url);
    registry_->releaseWebViewsOverLimit(webViewId);
}

}  // namespace ombrel
