#pragma once

// An approved simulation turned into what the map must do, and the pieces the review
// needs beside it: each topic's colour, and what a proposal in a conversation confined to
// one topic does outside it.

#include "Models/OrganiseCommitPlan.h"
#include "Services/Organise/OrganiseDiff.h"
#include "Services/Organise/OrganiseEngine.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::organise_commit {

/// Renames for the topics that keep their content, the rebuilt and new topics as the
/// simulation left them (subtopics flattened to one level), and every topic of the
/// snapshot that does not stay as it is.
OrganiseCommitPlan from(const OrganiseSimulation& simulation, const OrganiseDiff& diff,
                        const std::unordered_map<Uuid, OrganiseBranchMeta>& branchMeta);

/// The palette index of each topic as the proposal leaves it, by name: a topic keeps its
/// source's colour, a rebuilt or new one the colour of the topic it is named like or else
/// of its one source; one made from several sources under a new name has none.
std::unordered_map<std::string, std::int64_t> colorIndices(
    const OrganiseDiff& diff, const std::unordered_map<Uuid, OrganiseBranchMeta>& branchMeta);

/// Each change of the diff that reaches outside the scoped topic, as a phrase for the
/// agent; empty when the proposal stays inside it.
std::vector<std::string> scopeViolations(const OrganiseDiff& diff, const Uuid& scopedBranchId,
                                         const std::unordered_map<Uuid, std::string>& branchNames);

}  // namespace ombrel::organise_commit
