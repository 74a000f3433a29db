#pragma once

// An approved reorganisation carried out on the map. Rebuilt topics are new records
// (fresh ids, dated now; page copies keep their visit dates) and the records they replace
// are closed, not removed, so the timeline shows the map as it was before the commit.
// No page is ever held twice or lost: a topic that keeps a page the plan does not carry
// stays open with only those pages, and a plan that would file a page twice changes
// nothing at all.

#include "Models/OrganiseCommitPlan.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace ombrel {

class MindmapGraph;
struct Branch;

namespace organise_commit_apply {

/// Why a commit was refused, for the agent; the map is as it was.
struct Refusal {
    std::string reason;
};

/// Applies the plan to map `mapId` of the graph on the main thread and hands the change to
/// the graph's store at once (without the save's debounce).
/// `packUp` collapses the subtopics it builds (and a built topic without subtopics).
std::variant<OrganiseCommitOutcome, Refusal> apply(MindmapGraph& graph, const OrganiseCommitPlan& plan,
                                                   std::int64_t mapId, bool packUp);

/// `apply` in steps, so that a large commit does not hold the main thread in one piece:
/// the steps read the map's live records and build the new topics off the graph, and the
/// last one alone changes the graph, all of it at once. Between two steps the graph must
/// not change (the caller checks its revision and drops the applier when it did: nothing
/// was changed then).
class Applier {
public:
    Applier(OrganiseCommitPlan plan, std::int64_t mapId, bool packUp);
    ~Applier();
    Applier(Applier&&) noexcept;
    Applier& operator=(Applier&&) noexcept;

    /// Carries the commit on until `deadline` has passed (a unit of work at least, and the
    /// graph's change whole); true once it is done and `result` answers.
    bool step(MindmapGraph& graph, std::chrono::steady_clock::time_point deadline);
    std::variant<OrganiseCommitOutcome, Refusal> result();

private:
    struct State;
    Branch buildTopic(const OrganiseCommitPlan::CommitTopic& planned);
    std::variant<OrganiseCommitOutcome, Refusal> commit(MindmapGraph& graph);

    std::unique_ptr<State> state_;
};

}  // namespace organise_commit_apply

}  // namespace ombrel
