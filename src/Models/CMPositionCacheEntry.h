#pragma once

#include "Models/MindmapLayoutType.h"
#include "Platform/Point.h"
#include "Platform/Size.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <unordered_map>

namespace ombrel {

/// Positions keyed by the id of the topic, subtopic or site node they place.
using PositionMap = std::unordered_map<Uuid, Point>;

/// One stored row of `cm_position_cache`: the canvas positions computed for one map
/// structure under one layout, and the span of timeline dates they are known to be
/// valid for.
struct CMPositionCacheEntry {
    std::int64_t id = 0;
    std::int64_t structureHash = 0;
    MindmapLayoutType mapType = MindmapLayoutType::compact;
    Date firstTouched;
    Date lastTouched;
    PositionMap subtopicPositions;
    PositionMap pagePositions;
    PositionMap topicBoxPositions;
    Size canvasSize;
    Date computedAt;
};

}  // namespace ombrel
