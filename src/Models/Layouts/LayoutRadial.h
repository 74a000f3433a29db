#pragma once

#include <vector>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// Concentric rings: topic boxes near the centre, each topic owning a sector in
/// proportion to its visible nodes, every deeper level on one shared ring.
namespace LayoutRadial {

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize);

}  // namespace LayoutRadial

}  // namespace ombrel
