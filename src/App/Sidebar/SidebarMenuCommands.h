#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ombrel {
class MindmapGraph;
struct GraphMakeTopicResult;
struct GraphMergeResult;
struct GraphSubtopicMoveResult;
struct SiteNode;
}  // namespace ombrel

namespace ombrel::sidebar {

/// Where the sidebar's menu commands hand on what belongs to the rest of the window.
/// Each may be empty.
struct MenuCommandHandlers {
    std::function<void(const Uuid& branchId, const std::optional<Uuid>& subtopicId)> beginHere;
    std::function<void(const Uuid& branchId)> share;
    std::function<void(const Uuid& branchId)> generateSummary;
    std::function<void(const Uuid& branchId)> organise;
    std::function<void(const Uuid& branchId, std::int64_t mapId)> moveBranchToMap;
    std::function<void(const Uuid& branchId)> upgradeToMap;
    std::function<void(const GraphMergeResult&)> mergeBranch;
    std::function<void(const Uuid& newBranchId, const Uuid& siteNodeId)> topicCreated;
    std::function<void(const GraphSubtopicMoveResult&, const Uuid& targetId, const Uuid& branchId)> subtopicMerged;
    std::function<void(const Uuid& subtopicId, const Uuid& branchId, const Uuid& siteNodeId)> subtopicCreated;
    std::function<void(const GraphMakeTopicResult&)> makeTopicFromSiteNode;
    /// A site node the map still holds, by id.
    std::function<void(const Uuid& siteNodeId)> closeSiblings;
    std::function<void(const Uuid& siteNodeId, bool includeSubtree)> pruneSiteNode;
};

/// Runs a menu entry's command, "<what>|<topic>|<record>|<number>" (a subtopic merge
/// adds its target as a fifth part), on the map as it is now: edits of the map are made
/// here, the rest goes to `handlers`. A malformed target, or one whose topic has gone
/// since the menu opened, does nothing.
void runMenuCommand(MindmapGraph& graph, const std::string& target, const MenuCommandHandlers& handlers);

}  // namespace ombrel::sidebar
