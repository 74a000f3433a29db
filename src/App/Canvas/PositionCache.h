#pragma once

#include <optional>

#include "Models/MindmapLayoutType.h"
#include "Models/Layouts/LayoutTypes.h"
#include "App/Canvas/PositionAnimation.h"

namespace ombrel {

/// The last layout the canvas computed, one entry for the whole run, shared by every
/// canvas. A hit needs the same structure hash and layout type; another canvas size
/// shifts the stored layout with the canvas centre (never rescales it). Main thread only.
class PositionCache {
public:
    static PositionCache& shared();

    std::optional<GlobalPositions> get(std::int64_t hash, MindmapLayoutType layoutType, Size currentCanvasSize) const;
    /// The stored layout itself (null on a miss): the same object on every hit for the
    /// same canvas size, so its holders tell it from another layout without comparing.
    SharedPositions share(std::int64_t hash, MindmapLayoutType layoutType, Size currentCanvasSize) const;
    void store(GlobalPositions positions, std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize);
    void store(SharedPositions positions, std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize);
    void clear();

    /// A layout made for `originalSize` moved to a canvas of `currentSize`: unchanged
    /// when each half-size difference is under 1 point, else translated by it.
    static GlobalPositions shiftedForCanvas(const GlobalPositions& positions, Size originalSize, Size currentSize);

private:
    SharedPositions positions_;
    /// The stored layout moved to the last other canvas size it was asked for.
    mutable SharedPositions shifted_;
    mutable Size shiftedSize_;
    std::int64_t structureHash_ = 0;
    Size canvasSize_;
    MindmapLayoutType layoutType_ = MindmapLayoutType::compact;
};

}  // namespace ombrel
