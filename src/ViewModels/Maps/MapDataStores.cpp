#include "ViewModels/Maps/MapDataStores.h"

#include "Platform/WebViewPlatform.h"
#include "Services/Webviews/WebViewFactory.h"

#include <unordered_map>

namespace ombrel {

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

std::shared_ptr<platform::WebsiteDataStore> MapDataStores::of(const Map& map) {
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

void MapDataStores::forget(std::int64_t mapId) {
    dataStoreCache().stores.erase(mapId);
    dataStoreCache().standInIds.erase(mapId);
}

}  // namespace ombrel
