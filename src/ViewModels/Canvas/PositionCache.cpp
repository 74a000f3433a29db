/*
 * Keeps the latest layout in memory and moves it with the canvas centre when the canvas size
 * differs. Storing replaces the single entry, and get leaves the entry and its size as they were,
 * so each shift is measured from the stored size and small resizes do not add up to an error.
 */
#include "ViewModels/Canvas/PositionCache.h"

#include <cmath>

namespace ombrel {

PositionCache& PositionCache::shared() {
    static PositionCache cache;
    return cache;
}

std::optional<GlobalPositions> PositionCache::get(std::int64_t hash, MindmapLayoutType layoutType,
                                                  Size currentCanvasSize) const {
    if (structureHash_ != hash || layoutType_ != layoutType || !positions_) return std::nullopt;
    return shiftedForCanvas(*positions_, canvasSize_, currentCanvasSize);
}

void PositionCache::store(GlobalPositions positions, std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize) {
    positions_ = std::move(positions);
    structureHash_ = hash;
    layoutType_ = layoutType;
    canvasSize_ = canvasSize;
}

void PositionCache::clear() { *this = PositionCache{}; }

GlobalPositions PositionCache::shiftedForCanvas(const GlobalPositions& positions, Size originalSize, Size currentSize) {
    // Half the growth, as the centre moves by half: from 1000x800 to 1200x900 gives a shift of
    // (100, 50).
    const double dx = (currentSize.width - originalSize.width) * 0.5;
    const double dy = (currentSize.height - originalSize.height) * 0.5;
    if (std::abs(dx) < 1.0 && std::abs(dy) < 1.0) return positions;
    return positions.translated(dx, dy);
}

}  // namespace ombrel
