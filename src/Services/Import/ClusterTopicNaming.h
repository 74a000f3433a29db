#pragma once

// Better names for the topics that clustering gave their one-word seeds: the AI backend is
// asked, one topic at a time, for a name from a sample of the topic's titles and
// descriptions and the names of the other topics. A proposal replaces the seed only when
// it is a real name (not empty, not a placeholder), short enough, and names no other topic
// (ignoring case); a failed or refused request keeps the seed. Only names change. Runs on
// the main thread; requests are strictly one after another.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AIBackend;
class ImportProgress;

namespace ClusterTopicNaming {

inline constexpr std::size_t kSummaryCharacters = 1200;
/// A request that failed with a longer summary is tried once more with this much of it.
inline constexpr std::size_t kRetrySummaryCharacters = 300;
inline constexpr std::size_t kLongestName = 40;

/// The proposal as it would name a topic whose seed is `seed`, when it may: normalised,
/// not empty, not a placeholder, at most 40 characters (or 10 fewer than a seed over 40),
/// and, lower-cased, none of `takenNames` (lower-cased names of the other topics).
std::optional<std::string> acceptedName(const std::string& suggestion, const std::string& seed,
                                        const std::vector<std::string>& takenNames);

/// The plan with its topics named by the backend where a proposal passes; the same plan
/// without a backend. Topics not reached before `cancel` keep their seeds. `progress`
/// (may be null) shows "Naming topics… i/n" while it runs.
platform::Task<ImportPlan> nameClusterTopics(ImportPlan plan, std::shared_ptr<AIBackend> backend,
                                             ImportProgress* progress, platform::CancellationToken cancel = {});

}  // namespace ClusterTopicNaming

}  // namespace ombrel
