#pragma once

// An approved reorganisation carried out on the map. Rebuilt topics are new records
// (fresh ids, dated now; page copies keep their visit dates) and the records they replace
// are closed, not removed, so the timeline shows the map as it was before the commit.
// No page is ever held twice or lost: a topic that keeps a page the plan does not carry
// stays open with only those pages, and a plan that would file a page twice changes
// nothing at all.

#include "Models/OrganiseCommitPlan.h"

#include <cstdint>
#include <string>
#include <variant>

namespace ombrel {

class MindmapGraph;

namespace organise_commit_apply {

/// Why a commit was refused, for the agent; the map is as it was.
struct Refusal {
    std::string reason;
};

/// Applies the plan to map `mapId` of the graph on the main thread and saves at once.
/// `packUp` collapses the subtopics it builds (and a built topic without subtopics).
std::variant<OrganiseCommitOutcome, Refusal> apply(MindmapGraph& graph, const OrganiseCommitPlan& plan,
                                                   std::int64_t mapId, bool packUp);

}  // namespace organise_commit_apply

}  // namespace ombrel
