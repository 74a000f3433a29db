#pragma once

// The answers of the graph's merges and moves that the canvas, the site list and the
// window pass along to whoever follows a record to its copy (the history, the web
// views, the viewer): these need the answers, not the graph that gave them.

#include "Models/Branch.h"
#include "Platform/Uuid.h"

#include <optional>
#include <unordered_map>

namespace ombrel {

/// Answer of `MindmapGraph::mergeBranch`.
struct GraphMergeResult {
    bool success = false;
    std::optional<Uuid> targetBranchId;
    std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
    std::unordered_map<Uuid, Uuid> duplicateMapping;
    std::unordered_map<Uuid, Uuid> pageIdMapping;
};

/// Answer of `MindmapGraph::moveSubtopicToBranch` and `mergeSubtopic`: old id → id of
/// its copy.
struct GraphSubtopicMoveResult {
    std::unordered_map<Uuid, Uuid> subtopicIdRemap;
    std::unordered_map<Uuid, Uuid> siteNodeIdRemap;
    std::unordered_map<Uuid, Uuid> pageIdRemap;
};

/// Answer of `MindmapGraph::makeTopicFromSiteNode`; no topic and empty mappings when
/// refused.
struct GraphMakeTopicResult {
    std::optional<Branch> branch;
    std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
    std::unordered_map<Uuid, Uuid> pageIdMapping;
};

/// Answer of `MindmapGraph::moveSiteNodeToSubtopic`: the node that now holds the moved
/// content (the same-site node it was merged into, or the copy of the moved node), and
/// where each moved site node and live page now stands.
struct GraphSubtopicFilingResult {
    Uuid siteNodeId;
    std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
    std::unordered_map<Uuid, Uuid> pageIdMapping;
};

}  // namespace ombrel
