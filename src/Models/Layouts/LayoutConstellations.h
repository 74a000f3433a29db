#pragma once

#include <unordered_map>
#include <vector>

#include "Models/MindmapLayoutType.h"
#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// Every topic as its own constellation, the constellations packed around the canvas
/// centre like discs, each on the ray of its topic's slice.
namespace LayoutConstellations {

inline constexpr double kInnerClearance = 110.0;

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                       MindmapLayoutType layoutType,
                                       const std::unordered_map<Uuid, double>& branchScales);

}  // namespace LayoutConstellations

}  // namespace ombrel
