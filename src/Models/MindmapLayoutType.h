#pragma once

#include "Platform/RawValueEnum.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// The canvas layouts. Half of every position-cache key, and the type of the user's
/// layout setting (stored as the raw value text).
enum class MindmapLayoutType : int {
    compact,         // "compact": the default layout
    overlapping,     // "overlapping": no layout engine, never cached
    radial,          // "radial"
    constellations,  // "constellations"
};

inline constexpr auto kMindmapLayoutTypes =
    rawValuesInOrder<MindmapLayoutType>("compact", "overlapping", "radial", "constellations");

inline constexpr std::array<MindmapLayoutType, 4> kAllMindmapLayoutTypes = kMindmapLayoutTypes.all();

inline constexpr RawValueOf<kMindmapLayoutTypes> mindmapLayoutTypeRaw{};
inline constexpr std::string_view rawValue(MindmapLayoutType v) { return kMindmapLayoutTypes.raw(v); }
/// Exactly the four raw values (letter case matters); anything else gives no value.
inline constexpr CaseFromRaw<kMindmapLayoutTypes> mindmapLayoutTypeFromRaw{};

/// JSON: the raw value text; decoding any other value throws.
void to_json(nlohmann::json& json, MindmapLayoutType type);
void from_json(const nlohmann::json& json, MindmapLayoutType& type);

}  // namespace ombrel
