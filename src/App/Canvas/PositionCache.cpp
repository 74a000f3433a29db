/*
 * Answers layout lookups from a single entry. A hit returns the stored set itself, or a copy moved
 * by half the canvas size change, which is kept until another size or a new layout replaces it.
 * The by-value calls go through the shared ones, so both follow the same hit rules.
 */
#include "App/Canvas/PositionCache.h"

#include <cmath>

namespace ombrel {

PositionCache& PositionCache::shared() {
    static PositionCache cache;
    return cache;
}

std::optional<GlobalPositions> PositionCache::get(std::int64_t hash, MindmapLayoutType layoutType,
                                                  Size currentCanvasSize) const {
    if (auto shared = share(hash, layoutType, currentCanvasSize)) return *shared;
    return std::nullopt;
}

SharedPositions PositionCache::share(std::int64_t hash, MindmapLayoutType layoutType, Size currentCanvasSize) const {
    if (structureHash_ != hash || layoutType_ != layoutType || !positions_) return nullptr;
    const double dx = (currentCanvasSize.width - canvasSize_.width) * 0.5;
    const double dy = (currentCanvasSize.height - canvasSize_.height) * 0.5;
    // Both axes must stay under the limit: a width change of 1.9 gives dx 0.95, while 2.0 already
    // shifts.
    if (std::abs(dx) < 1.0 && std::abs(dy) < 1.0) return positions_;
    if (!shifted_ || !(shiftedSize_ == currentCanvasSize)) {
        // Shifted from the stored set, never from the previous shift, so repeated resizes don't
        // accumulate error.
        shifted_ = sharePositions(positions_->translated(dx, dy));
        shiftedSize_ = currentCanvasSize;
    }
    return shifted_;
}

void PositionCache::store(GlobalPositions positions, std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize) {
    store(sharePositions(std::move(positions)), hash, layoutType, canvasSize);
}

void PositionCache::store(SharedPositions positions, std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize) {
    positions_ = std::move(positions);
    // Otherwise a later hit at the same shifted size would return the old layout's points.
    shifted_.reset();
    structureHash_ = hash;
    layoutType_ = layoutType;
    canvasSize_ = canvasSize;
}

void PositionCache::clear() { *this = PositionCache{}; }

GlobalPositions PositionCache::shiftedForCanvas(const GlobalPositions& positions, Size originalSize, Size currentSize) {
    const double dx = (currentSize.width - originalSize.width) * 0.5;
    const double dy = (currentSize.height - originalSize.height) * 0.5;
    if (std::abs(dx) < 1.0 && std::abs(dy) < 1.0) return positions;
    return positions.translated(dx, dy);
}

}  // namespace ombrel
