#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// The canvas layouts.
enum class MindmapLayoutType { compact, overlapping, radial, constellations };

inline constexpr RawValueTable<MindmapLayoutType, 4> kMindmapLayoutTypes{{{
    {MindmapLayoutType::compact, "compact"},
    {MindmapLayoutType::overlapping, "overlapping"},
    {MindmapLayoutType::radial, "radial"},
    {MindmapLayoutType::constellations, "constellations"},
}}};

inline constexpr std::string_view mindmapLayoutTypeRaw(MindmapLayoutType v) { return kMindmapLayoutTypes.raw(v); }
inline constexpr std::optional<MindmapLayoutType> mindmapLayoutTypeFromRaw(std::string_view raw) {
    return kMindmapLayoutTypes.fromRaw(raw);
}

}  // namespace ombrel
