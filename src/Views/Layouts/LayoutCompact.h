#pragma once

#include <unordered_map>
#include <vector>

#include "Models/MindmapLayoutType.h"
#include "Views/Layouts/LayoutTypes.h"
#include "Views/Layouts/WedgeLayout.h"

namespace ombrel {

/// Collapse walks shared by the compact and constellations layouts, over one topic's
/// tuple. Loops in parent links end the walks.
namespace LayoutCollapse {
/// The subtopic itself or one of its ancestor subtopics is collapsed.
bool isUnderCollapsedSubtopic(const std::optional<Uuid>& subtopicId, const TopicTuple& tuple);
/// The node's subtopic chain, or one of its ancestor site nodes, is collapsed.
bool isUnderCollapsedAncestor(const SiteNode& node, const TopicTuple& tuple);
}  // namespace LayoutCollapse

/// The default layout: every topic's trees fanned around its topic box along its
/// slice of the circle, the fans packed outward from the canvas centre.
namespace LayoutCompact {

inline constexpr double kWeightDistance = 430.0;
inline constexpr double kMinWeight = 164.0 / 430.0;
inline constexpr double kMinFanWidth = 0.9;
inline constexpr double kMaxFanWidth = 2.4;

/// Positions for every visible topic box, subtopic and site node; three empty maps
/// unless `layoutType` is compact. `branchScales` sizes each topic's nodes (1.0 when
/// absent).
GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                       MindmapLayoutType layoutType,
                                       const std::unordered_map<Uuid, double>& branchScales);

}  // namespace LayoutCompact

}  // namespace ombrel
