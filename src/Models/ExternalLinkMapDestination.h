#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// Which map receives the pages that links from other applications open.
enum class ExternalLinkMapDestination { defaultMap, currentMap };

inline constexpr auto kExternalLinkMapDestinations = rawValuesInOrder<ExternalLinkMapDestination>("default", "current");

inline constexpr RawValueOf<kExternalLinkMapDestinations> externalLinkMapDestinationRaw{};
inline constexpr CaseFromRaw<kExternalLinkMapDestinations> externalLinkMapDestinationFromRaw{};

}  // namespace ombrel
