#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

struct Branch;
struct Map;

/// The whole of one map as a compact indented text an agent plans a reorganisation
/// from: its live topics, their live subtopics (nested), live site nodes and deck
/// pages, each labelled with a short id handle in square brackets. Titles and names
/// are written flattened (`AIText::untrustedTitle`). No state.
namespace mcp_map_digest {

/// The handle of a record: the first eight hexadecimal digits of its id, lower case.
std::string handle(const Uuid& id);

/// The digest of map `mapId` (`maps` names it; "Map N" when it names none) from the
/// graph's topics as stored (every map's; this selects).
std::string build(const std::vector<Branch>& branches, const std::vector<Map>& maps, std::int64_t mapId);

}  // namespace mcp_map_digest

}  // namespace ombrel
