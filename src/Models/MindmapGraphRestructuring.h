#pragma once

// Internal to MindmapGraph: lookups and row writes shared by the restructuring
// operations (reorders, moves, merges and the timeline).

#include "Models/Branch.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::restructuring {

using IdMap = std::unordered_map<Uuid, Uuid>;

/// Position of the first site node with the id; with `liveOnly`, deleted ones are passed over.
std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly);
/// Position of the first subtopic with the id; with `liveOnly`, deleted ones are passed over.
std::optional<std::size_t> subtopicIndex(const Branch& branch, const Uuid& id, bool liveOnly);
/// The id's entry in the mapping; absent for an absent id or one not mapped.
std::optional<Uuid> mapped(const IdMap& mapping, const std::optional<Uuid>& id);
/// The live site nodes of the topic reached from `rootId` through live parent links,
/// the root first and then breadth first (each once; the root only when it is live).
std::vector<Uuid> liveSubtreeInOrder(const Branch& branch, const Uuid& rootId);

}  // namespace ombrel::restructuring
