#pragma once

// The map on show copied into a plan a proposal can be tried on without touching the
// map: every node carries the id of the record it was copied from, and each topic's
// looks are kept beside it for a rebuilt topic to inherit.

#include "Models/Branch.h"
#include "Models/ImportPlan.h"
#include "Models/OrganiseCommitPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

struct OrganiseSnapshot {
    /// The map the snapshot was taken of; a commit is applied to it.
    std::int64_t mapId = 0;
    /// The map's live content; `mapName` is empty.
    ImportPlan plan;
    /// One entry per topic of the plan, by topic id.
    std::unordered_map<Uuid, OrganiseBranchMeta> branchMeta;

    /// The live topics of `mapId` among `branches`, in their order: every live subtopic
    /// a direct subtopic of its topic, a site node filed under a subtopic that is gone at
    /// topic level.
    static OrganiseSnapshot of(const std::vector<Branch>& branches, std::int64_t mapId);
    /// The key a site node's pages are grouped by: the lower-cased host of its first
    /// stored page ("filesystem" for a local file; empty without a host).
    static std::string siteDomain(const SiteNode& node);
};

}  // namespace ombrel
