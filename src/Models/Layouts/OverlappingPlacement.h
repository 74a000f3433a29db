#pragma once

#include <unordered_map>
#include <vector>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// The canvas's own placement of one topic, used by the overlapping layout and for
/// any node a layout engine left without a position: the topic box on a small ring
/// in the direction of its stored angle, its children fanned in arcs around it.
namespace OverlappingPlacement {

struct BranchPlacement {
    LayoutPositionMap subtopicPositions;
    /// Keyed by the site node's index in the list given.
    std::unordered_map<std::size_t, Point> siteNodePositions;
};

struct SiblingInfo {
    std::size_t siblingIndex = 0;
    std::size_t siblingCount = 1;
};

Point topicBoxPosition(const Branch& branch, Size canvasSize);
BranchPlacement branchPositions(const Branch& branch, const std::vector<const SiteNode*>& siteNodes,
                                const std::vector<const Subtopic*>& subtopics, Size canvasSize);
Point subtopicPosition(const std::vector<const Subtopic*>& subtopics, const Subtopic& subtopic, const Branch& branch,
                       Size canvasSize);
Point siteNodePosition(const std::vector<const SiteNode*>& siteNodes, const std::vector<const Subtopic*>& subtopics,
                       const Branch& branch, std::size_t pageIndex, Size canvasSize);
SiblingInfo siblingInfo(const std::vector<const SiteNode*>& siteNodes, std::size_t index);

}  // namespace OverlappingPlacement

}  // namespace ombrel
