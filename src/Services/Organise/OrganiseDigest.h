#pragma once

// The map as the agent reads it before it proposes: an indented outline in which every
// topic, subtopic, site and listed page carries a short handle (the shortest lower-case
// prefix of its id, 8 characters or more, that no other id of the outline shares).
// Names and titles are page-derived text: each is one line with its quotes escaped, and
// the outline is fenced as untrusted.

#include "Models/Branch.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::organise_digest {

std::unordered_map<Uuid, std::string> handleTable(const std::vector<Uuid>& ids);

/// The outline of the live topics of `mapId` among `branches`.
std::string build(const std::vector<Branch>& branches, std::int64_t mapId);

}  // namespace ombrel::organise_digest
