#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// Which map receives the pages that links from other applications open.
enum class ExternalLinkMapDestination { defaultMap, currentMap };

inline constexpr RawValueTable<ExternalLinkMapDestination, 2> kExternalLinkMapDestinations{{{
    {ExternalLinkMapDestination::defaultMap, "default"},
    {ExternalLinkMapDestination::currentMap, "current"},
}}};

inline constexpr std::string_view externalLinkMapDestinationRaw(ExternalLinkMapDestination v) {
    return kExternalLinkMapDestinations.raw(v);
}
inline constexpr std::optional<ExternalLinkMapDestination> externalLinkMapDestinationFromRaw(std::string_view raw) {
    return kExternalLinkMapDestinations.fromRaw(raw);
}

}  // namespace ombrel
