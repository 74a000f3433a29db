#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Models/MindmapLayoutType.h"
#include "ViewModels/Canvas/PersistentPositionStore.h"
#include "ViewModels/Canvas/PositionCache.h"

namespace ombrel {

/// Where the canvas's computed positions come from: the one-entry cache, then the
/// persistent cache, then the engine of the layout type. A cached layout reused at
/// another canvas size is shifted with the canvas centre, never rescaled. Main thread.
class CanvasPositionSource {
public:
    CanvasPositionSource(PositionCache& cache, PersistentPositionStore* store) : cache_(cache), store_(store) {}

    /// Positions of the topics for `layoutType` (three empty maps for overlapping).
    /// `hash` is their structure hash and `scales` the per-topic size factors.
    GlobalPositions positions(const std::vector<TopicTuple>& branches, Size canvasSize, MindmapLayoutType layoutType,
                              std::int64_t hash, const std::unordered_map<Uuid, double>& scales, const Date& validAt);

    /// How many times an engine ran (for tests and the benchmark).
    int engineRuns() const { return engineRuns_; }

    static GlobalPositions runEngine(const std::vector<TopicTuple>& branches, Size canvasSize,
                                     MindmapLayoutType layoutType, const std::unordered_map<Uuid, double>& scales);

private:
    PositionCache& cache_;
    PersistentPositionStore* store_;
    int engineRuns_ = 0;
};

}  // namespace ombrel
