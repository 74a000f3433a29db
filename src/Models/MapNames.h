#pragma once

#include "Models/Map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::map_names {

/// The name with leading and trailing spaces and tabs removed (line breaks stay).
std::string trimmed(const std::string& name);

/// Why `name` cannot name a map among `maps` (the message the map sheets show), or
/// none when it can. The name is trimmed first; names compare without regard to
/// letter case; the map `exceptId` (the one being renamed) is left out.
std::optional<std::string> problem(const std::string& name, const std::vector<Map>& maps,
                                   std::optional<std::int64_t> exceptId = std::nullopt);

/// `base`, trimmed, or else with " 2", " 3", … after it: the first that no map of `maps`
/// uses in any letter case ("Map" when `base` is blank).
std::string unique(const std::string& base, const std::vector<Map>& maps);

}  // namespace ombrel::map_names
