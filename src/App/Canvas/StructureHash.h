#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// One 64-bit value for the structure of the visible map: what moves boxes when it
/// changes. It keys both position caches, so it is the same in every run (FNV-1a 64
/// over a fixed byte sequence).
namespace StructureHash {

/// The topics in any order (sorted by id text first); per topic its id, collapse
/// flag, angle, drawn scale in whole hundredths (`topicScales`, 1.0 when absent), and
/// in tuple order each site node's id, collapse flag, parent site node and subtopic,
/// and each subtopic's id, collapse flag and parent subtopic.
std::int64_t compute(const std::vector<TopicTuple>& branches, const std::unordered_map<Uuid, double>& topicScales);

}  // namespace StructureHash

/// The size factor of one topic: aging (rank 0 is the most recent; none or aging off
/// gives 1.0) times 0.5 for small website boxes.
double topicDrawScale(std::optional<int> agingRank, long long unpinnedTopicCap, bool agingEnabled, bool smallBoxes);

}  // namespace ombrel
