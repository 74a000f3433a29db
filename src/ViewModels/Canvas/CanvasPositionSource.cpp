/*
 * Answers a request for canvas positions from the first place that has them and copies the result
 * into the places asked before it. The structure hash and layout type are the key: a hit compares
 * neither topics nor scales, so the caller's hash has to change whenever either should alter the
 * layout.
 */
#include "ViewModels/Canvas/CanvasPositionSource.h"

#include "Views/Layouts/LayoutCompact.h"
#include "Views/Layouts/LayoutConstellations.h"
#include "Views/Layouts/LayoutRadial.h"

namespace ombrel {

GlobalPositions CanvasPositionSource::runEngine(const std::vector<TopicTuple>& branches, Size canvasSize,
                                                MindmapLayoutType layoutType,
                                                const std::unordered_map<Uuid, double>& scales) {
    switch (layoutType) {
        case MindmapLayoutType::compact:
            return LayoutCompact::computeGlobalPositions(branches, canvasSize, layoutType, scales);
        case MindmapLayoutType::radial: return LayoutRadial::computeGlobalPositions(branches, canvasSize);
        case MindmapLayoutType::constellations:
            return LayoutConstellations::computeGlobalPositions(branches, canvasSize, layoutType, scales);
        case MindmapLayoutType::overlapping: return {};
    }
    return {};
}

GlobalPositions CanvasPositionSource::positions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                                MindmapLayoutType layoutType, std::int64_t hash,
                                                const std::unordered_map<Uuid, double>& scales, const Date& validAt) {
    // Leaving here keeps empty maps out of both caches and engineRuns_ unchanged.
    if (layoutType == MindmapLayoutType::overlapping) return {};
    if (auto hit = cache_.get(hash, layoutType, canvasSize)) return *hit;
    const std::string_view layout = mindmapLayoutTypeRaw(layoutType);
    if (store_) {
        if (auto stored = store_->load(hash, layout)) {
            GlobalPositions shifted = PositionCache::shiftedForCanvas(stored->positions, stored->canvasSize, canvasSize);
            // Filed under the requested size because the positions already hold the shift. A
            // layout stored at width 1000 and asked for at 1200 has moved by 100; filed under
            // 1000, it would move by another 100 on the next hit.
            cache_.store(shifted, hash, layoutType, canvasSize);
            return shifted;
        }
    }
    GlobalPositions computed = runEngine(branches, canvasSize, layoutType, scales);
    ++engineRuns_;
    cache_.store(computed, hash, layoutType, canvasSize);
    if (store_) store_->store(computed, hash, layout, validAt, canvasSize);
    return computed;
}

}  // namespace ombrel
