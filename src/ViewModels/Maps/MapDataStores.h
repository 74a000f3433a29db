#pragma once

#include "Models/Map.h"
#include "Platform/WebView.h"

#include <cstdint>
#include <memory>

namespace ombrel {

/// The website data stores of the maps: one store object per map id for the run, the
/// engine's persistent store of the map's data-store id. A map without an id gets a
/// store of a fresh id of its own (never the shared default session, which would mix
/// the cookies of maps). Main thread only.
class MapDataStores {
public:
    /// The map's store; none when no web view engine is installed.
    static std::shared_ptr<platform::WebsiteDataStore> of(const Map& map);
    /// Drops the store object kept for a map that is gone.
    static void forget(std::int64_t mapId);
};

}  // namespace ombrel
