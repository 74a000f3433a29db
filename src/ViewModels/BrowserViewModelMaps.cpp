#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <unordered_map>

namespace ombrel {

using platform::logLine;

namespace {

/// The stores handed out this run: one per map id, never replaced while the engine
/// and the map's store id stay the same.
struct DataStoreCache {
    const platform::WebViewPlatform* engine = nullptr;
    std::unordered_map<std::int64_t, std::shared_ptr<platform::WebsiteDataStore>> stores;
    /// Identifiers made up for maps stored without one (kept for the run).
    std::unordered_map<std::int64_t, Uuid> standInIds;
};

DataStoreCache& dataStoreCache() {
    static DataStoreCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<platform::WebsiteDataStore> BrowserViewModel::dataStore(const Map& map) {
    auto* engine = WebViewFactory::shared().platform();
    if (!engine) return nullptr;
    auto& cache = dataStoreCache();
    if (cache.engine != engine) {
        cache.engine = engine;
        cache.stores.clear();
    }
    if (const auto found = cache.stores.find(map.id); found != cache.stores.end()) {
        const auto held = found->second->identifier();
        if (!map.dataStoreId || held == map.dataStoreId) return found->second;
    }
    Uuid identifier;
    if (map.dataStoreId) {
        identifier = *map.dataStoreId;
    } else {
        // A map whose store id could not be written still browses apart from the others.
        auto standIn = cache.standInIds.try_emplace(map.id, Uuid::random());
        identifier = standIn.first->second;
    }
    auto store = engine->dataStore(identifier);
    cache.stores[map.id] = store;
    return store;
}

std::shared_ptr<platform::WebsiteDataStore> BrowserViewModel::currentMapDataStore() const {
    if (const auto map = currentMap()) return dataStore(*map);
    auto* engine = WebViewFactory::shared().platform();
    return engine ? engine->defaultDataStore() : nullptr;
}

std::vector<std::shared_ptr<platform::WebsiteDataStore>> BrowserViewModel::dataStoresOfAllMaps() const {
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> stores;
    if (!WebViewFactory::shared().platform()) return stores;
    if (mindmap_)
        for (const auto& map : mindmap_->maps.get())
            if (auto store = dataStore(map)) stores.push_back(std::move(store));
    if (stores.empty())
        if (auto current = currentMapDataStore()) stores.push_back(std::move(current));
    return stores;
}

void BrowserViewModel::forgetDataStore(std::int64_t mapId) {
    dataStoreCache().stores.erase(mapId);
    dataStoreCache().standInIds.erase(mapId);
}

void BrowserViewModel::switchToMapForProgrammaticOpen(std::int64_t mapId) {
    if (!mindmap_ || mindmap_->currentMapId.get() == mapId) return;
    suppressNextMapSwitchRestore = true;
    mindmap_->switchToMap(mapId);
    // A switch that did not happen (unknown map) must not swallow the next one's restore.
    suppressNextMapSwitchRestore = false;
}

bool BrowserViewModel::hasPendingMapSwitchLoad() const { return pendingMapSwitchLoads_ > 0; }

void BrowserViewModel::handleDidSwitchMap(const platform::Notification& notification) {
    const auto found = notification.userInfo.find("mapId");
    if (found == notification.userInfo.end() || !found->is_number_integer()) return;
    const std::int64_t mapId = found->get<std::int64_t>();

    refreshNavigationFlags();
    registry_->clearActiveWebView();

    if (mindmap_) {
        if (const auto map = mindmap_->currentMap()) {
            auto& factory = WebViewFactory::shared();
            if (factory.sharedConfiguration) factory.sharedConfiguration->dataStore = dataStore(*map);
        }
    }

    std::int64_t generation = mapSwitchGeneration;
    const bool suppressed = suppressNextMapSwitchRestore;
    if (suppressed) {
        suppressNextMapSwitchRestore = false;
        logLine("🗺️ didSwitchMap: history-based restore suppressed (move-branch override pending)");
    } else {
        isRestoringMapSwitch = true;
        generation = ++mapSwitchGeneration;
    }

    std::optional<SiteNode> target;
    std::optional<Url> targetURL;
    if (!suppressed && mindmap_) {
        if (const auto entry = currentNavigationEntry()) {
            logLine("🗺️ BrowserViewModel: Restoring from navigation history - siteNodeId: " +
                    entry->siteNodeId.toString() + ", url: " + entry->url.redactedForLog());
            for (const auto& branch : mindmap_->branches()) {
                if (branch.mapId != mapId || branch.deletedAt) continue;
                for (const auto& node : branch.activeSiteNodes()) {
                    if (node.id != entry->siteNodeId) continue;
                    const auto pages = node.pages;
                    logLine("🗺️ BrowserViewModel: Found siteNode " + node.id.toString() + " (" + std::to_string(pages.size()) + " pages)");
                    target = node;
                    targetURL = entry->url;
                    break;
                }
                if (target) break;
            }
            if (!target) logLine("🗺️ BrowserViewModel: SiteNode from history not found in map " + std::to_string(mapId));
        }
    }

    currentSiteNode = target;
    if (!target)
        logLine("🗺️ BrowserViewModel: No navigation history for map " + std::to_string(mapId));
    else
        scrollToPageId = target->id;
    recomputePageFlow();

    // The page opens on a later turn; successive switches open in switch order.
    ++pendingMapSwitchLoads_;
    scheduler().post([weak = alive_.token(), this, generation, mapId, target, targetURL] {
        if (weak.expired()) return;
        --pendingMapSwitchLoads_;
        openPageAfterMapSwitch(generation, mapId, target, targetURL);
    });
}

void BrowserViewModel::openPageAfterMapSwitch(std::int64_t generation, std::int64_t mapId,
                                              const std::optional<SiteNode>& target,
                                              const std::optional<Url>& targetURL) {
    if (mindmap_ && mindmap_->currentMapId.get() == mapId && target && targetURL) {
        if (!currentSiteNode.get() || currentSiteNode.get()->id != target->id) mindmap_->incrementMaturity(target->id);
        activateExistingNode(*targetURL, *target, std::nullopt);
    }
    if (mapSwitchGeneration == generation) isRestoringMapSwitch = false;
}

}  // namespace ombrel
