#pragma once

#include "Models/Map.h"
#include "Platform/Observable.h"

#include <cstdint>
#include <vector>

namespace ombrel {

/// The state behind the Maps menu: the maps it lists and the id of the current one.
/// Main thread only.
class MapMenuState {
public:
    /// Posted by `switchToMap` with user info {"mapId": id}.
    static constexpr const char* kSwitchToMapNotification = "SwitchToMapFromMenu";

    static MapMenuState& shared();

    platform::Observable<std::vector<Map>> maps;
    platform::Observable<std::int64_t> currentMapId{Map::kDefaultMapId};

    /// Replaces both values.
    void update(std::vector<Map> newMaps, std::int64_t newCurrentMapId);
    /// Asks the application to switch maps; does nothing for the current map. The
    /// current id changes only when the switch comes back through `update`.
    void switchToMap(std::int64_t mapId);
};

}  // namespace ombrel
