#pragma once

// The canvas state's position pipeline, shared by its own sources only: what it draws
// from is kept out of the header the front end reads.

#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/PositionAnimation.h"
#include "Models/GraphEditResults.h"
#include "Models/Layouts/ViewportCulling.h"
#include "Models/MindmapLayoutType.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace ombrel {

static_assert(MindmapLayoutType{} == MindmapLayoutType::compact, "the canvas settings start at the compact layout");

struct MindmapCanvasState::Positions {
    RenderPositionState render;
    DrawnPositions rendered;
    /// World bounds of each topic's nodes in `rendered`, kept while it is drawn from the
    /// same sets: over an animation, the bounds of every point of it. Those made with
    /// the animation's start come first (`madeBounds`); a topic they leave out is
    /// measured once in `topicBounds`.
    std::shared_ptr<const TopicBounds> madeBounds;
    std::unordered_map<Uuid, BoundingBox> topicBounds;
    std::optional<BoundingBox> gestureContentBounds;
    FrozenCullRect frozenCullRect;
};

}  // namespace ombrel
