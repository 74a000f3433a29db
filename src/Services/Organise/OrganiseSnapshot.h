#pragma once

// The map on show copied into a plan a proposal can be tried on without touching the
// map: every node carries the id of the record it was copied from, and each topic's
// looks are kept beside it for a rebuilt topic to inherit.

#include "Models/Branch.h"
#include "Models/ImportPlan.h"
#include "Models/OrganiseCommitPlan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

class OrganiseSnapshotBuilder;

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

    /// Takes one in slices.
    using Builder = OrganiseSnapshotBuilder;
};

/// `of` a few topics at a time, so that taking a large map's snapshot never holds
/// the main thread long: the caller makes sure the list did not change between two
/// steps (else it starts again with a new builder).
class OrganiseSnapshotBuilder {
public:
    explicit OrganiseSnapshotBuilder(std::int64_t mapId);
    /// Takes the next topics of `branches` until `deadline` has passed (one at least);
    /// true once every topic is in.
    bool step(const std::vector<Branch>& branches, std::chrono::steady_clock::time_point deadline);
    /// The snapshot taken; the builder starts again from the first topic.
    OrganiseSnapshot take();

private:
    void add(const Branch& branch);

    OrganiseSnapshot snapshot_;
    std::size_t next_ = 0;
};

}  // namespace ombrel
