#pragma once

#include "Models/MapMenuState.h"

#include <cstdint>
#include <vector>

namespace ombrel::test {

/// Puts the Maps menu's shared state back as it was when the guard was made: tests
/// that create, delete or switch maps publish to it.
class MapMenuStateGuard {
public:
    MapMenuStateGuard()
        : maps_(MapMenuState::shared().maps.get()), currentMapId_(MapMenuState::shared().currentMapId.get()) {}
    ~MapMenuStateGuard() { MapMenuState::shared().update(maps_, currentMapId_); }
    MapMenuStateGuard(const MapMenuStateGuard&) = delete;
    MapMenuStateGuard& operator=(const MapMenuStateGuard&) = delete;

private:
    std::vector<Map> maps_;
    std::int64_t currentMapId_;
};

}  // namespace ombrel::test
