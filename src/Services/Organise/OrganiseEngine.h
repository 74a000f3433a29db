#pragma once

// Trying a proposal out on a snapshot: its moves applied and what they emptied pruned,
// then the check that no page was lost, invented or doubled. A proposal is taken whole or
// not at all. Only the topics the moves may reach are copied: the others stay shared
// with the snapshot, so a large map is not copied for a few moves.

#include "Models/ImportPlan.h"
#include "Services/Organise/OrganiseProposal.h"
#include "Services/Organise/OrganiseSnapshot.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

struct OrganiseSimulation {
    /// One topic of the plan after the moves: a topic of `before` they did not reach (by
    /// its position there), or one of `changed`.
    struct AfterTopic {
        bool asBefore = false;
        std::size_t index = 0;

        bool operator==(const AfterTopic&) const = default;
    };

    /// The snapshot's plan as it was, shared with the snapshot.
    std::shared_ptr<const ImportPlan> before;
    /// The topics after every move and the pruning pass, in order.
    std::vector<AfterTopic> afterTopics;
    /// The topics the moves reached or made, as they left them.
    std::vector<PlanTopic> changed;

    /// The simulation that turned `before` into `after`, every topic of `after` held as
    /// changed.
    static OrganiseSimulation of(ImportPlan before, ImportPlan after);

    /// The plan before (empty when there is none).
    const ImportPlan& beforePlan() const;
    std::size_t afterCount() const { return afterTopics.size(); }
    const PlanTopic& afterTopic(std::size_t position) const;
    /// The plan after, whole: every topic copied.
    ImportPlan afterPlan() const;

    /// Equal plans before and after.
    bool operator==(const OrganiseSimulation& other) const;
};

namespace organise_engine {

/// The message for a plan whose pages are not those of `before`, each as often (pages
/// without an id are not counted); none when they are.
std::optional<std::string> contentInvariantViolation(const ImportPlan& before, const ImportPlan& after);

/// Tries the proposal on the snapshot, whose plan the simulation shares.
std::variant<OrganiseSimulation, OrganiseValidationErrors> simulate(const OrganiseProposal& proposal,
                                                                    std::shared_ptr<const OrganiseSnapshot> snapshot);
/// The same on a copy of the snapshot's plan.
std::variant<OrganiseSimulation, OrganiseValidationErrors> simulate(const OrganiseProposal& proposal,
                                                                    const OrganiseSnapshot& snapshot);

}  // namespace organise_engine

}  // namespace ombrel
