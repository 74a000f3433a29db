#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Models/MindmapLayoutType.h"
#include "Models/Layouts/LayoutTypes.h"
#include "Models/Layouts/WedgeLayout.h"

namespace ombrel {

/// What the compact and constellations layouts share: the collapse walks over one
/// topic's tuple, its boxes with the parent each hangs from, and the box trees the
/// wedge placement lays out. Loops in parent links end the walks.
namespace LayoutCollapse {
/// The subtopic itself or one of its ancestor subtopics is collapsed.
bool isUnderCollapsedSubtopic(const std::optional<Uuid>& subtopicId, const TopicTuple& tuple);
/// The node's subtopic chain, or one of its ancestor site nodes, is collapsed.
bool isUnderCollapsedAncestor(const SiteNode& node, const TopicTuple& tuple);

/// One subtopic or site-node box of a topic.
struct TopicBox {
    PositionedBox box;
    bool isSubtopic = false;
    /// A collapsed ancestor hides it (its own flag hides only what lies below it).
    bool hidden = false;
};
/// The topic's subtopic boxes (140 × 38 × scale) and then its site-node boxes
/// (140 × 110 × scale), in list order. A subtopic hangs from its parent subtopic when
/// that is in the topic, else from the topic; a site node from its parent site node,
/// else its subtopic, else the topic.
std::vector<TopicBox> topicBoxes(const TopicTuple& tuple, double scale);

using ChildrenMap = std::unordered_map<Uuid, std::vector<const PositionedBox*>>;
/// The box tree under `box`, depth first through `children`, sharing `visited` so a
/// loop of parent links ends (a box met again gets no children). With `all`, a box
/// that has any child there (shown or not) is laid out as a container.
WedgeLayout::Node wedgeNode(const PositionedBox& box, const ChildrenMap& children, const ChildrenMap* all,
                            std::unordered_set<Uuid>& visited);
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
