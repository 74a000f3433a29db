/*
 * Keeps one shared state for the menu and passes a menu choice on as a notification.
 */
#include "Models/MapMenuState.h"

#include <nlohmann/json.hpp>

#include "Platform/NotificationCenter.h"

namespace ombrel {

MapMenuState& MapMenuState::shared() {
    static MapMenuState instance;
    return instance;
}

void MapMenuState::update(std::vector<Map> newMaps, std::int64_t newCurrentMapId) {
    // The list goes first, so whoever reacts to the id finds its map.
    maps = std::move(newMaps);
    currentMapId = newCurrentMapId;
}

void MapMenuState::switchToMap(std::int64_t mapId) {
    if (mapId == currentMapId.get()) return;
    platform::NotificationCenter::defaultCenter().post(kSwitchToMapNotification, {{"mapId", mapId}});
}

}  // namespace ombrel
