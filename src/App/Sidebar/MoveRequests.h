#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrel {
struct Branch;
}

namespace ombrel::sidebar {

/// Where a site node dropped in the sidebar is to go. Made by the drop handlers,
/// carried out by the owner of the list.
struct SiteNodeMoveRequest {
    Uuid siteNodeId;
    Uuid fromBranchId;
    Uuid toBranchId;
    /// Absent: the topic's top level.
    std::optional<Uuid> toSubtopicId;
    /// Absent: a root of its scope.
    std::optional<Uuid> toParentId;
    /// Absent: no sibling named to precede.
    std::optional<Uuid> beforeSiteNodeId;
    bool operator==(const SiteNodeMoveRequest&) const = default;
};

/// A site node dropped past the last item of a topic's top level.
struct AppendSiteNodeRequest {
    Uuid siteNodeId;
    Uuid fromBranchId;
    Uuid toBranchId;
    bool operator==(const AppendSiteNodeRequest&) const = default;
};

/// Where a subtopic dropped in the sidebar is to go, with everything under it.
struct SubtopicMoveRequest {
    Uuid subtopicId;
    Uuid fromBranchId;
    Uuid toBranchId;
    /// Absent: the topic's top level.
    std::optional<Uuid> toParentSubtopicId;
    std::optional<Uuid> beforeSubtopicId;
    bool operator==(const SubtopicMoveRequest&) const = default;
};

/// A drop's ids come from a payload any application could have written: each request
/// is checked against the map on show before it reaches the map. Every topic must be a
/// live topic of that map, the moved record live in its source topic, and every named
/// target (subtopic, parent, sibling) live in the destination topic. Anything else is
/// refused (no value) and nothing moves.
std::optional<SiteNodeMoveRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                               const SiteNodeMoveRequest& request);
std::optional<AppendSiteNodeRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                                 const AppendSiteNodeRequest& request);
std::optional<SubtopicMoveRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                               const SubtopicMoveRequest& request);
/// The topic a dragged topic's id names, when it is a live topic of the map on show.
bool isListedBranchOfMap(const std::vector<Branch>& branches, std::int64_t currentMapId, const Uuid& branchId);

}  // namespace ombrel::sidebar
