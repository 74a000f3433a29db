#pragma once

// Trying a proposal out on a snapshot: its moves applied and what they emptied pruned,
// then the check that no page was lost, invented or doubled. A proposal is taken whole or
// not at all.

#include "Models/ImportPlan.h"
#include "Services/Organise/OrganiseProposal.h"
#include "Services/Organise/OrganiseSnapshot.h"

#include <optional>
#include <string>
#include <variant>

namespace ombrel {

struct OrganiseSimulation {
    /// The snapshot's plan as it was.
    ImportPlan before;
    /// After every move and the pruning pass.
    ImportPlan after;

    bool operator==(const OrganiseSimulation&) const = default;
};

namespace organise_engine {

/// The message for a plan whose pages are not those of `before`, each as often (pages
/// without an id are not counted); none when they are.
std::optional<std::string> contentInvariantViolation(const ImportPlan& before, const ImportPlan& after);

std::variant<OrganiseSimulation, OrganiseValidationErrors> simulate(const OrganiseProposal& proposal,
                                                                    const OrganiseSnapshot& snapshot);

}  // namespace organise_engine

}  // namespace ombrel
