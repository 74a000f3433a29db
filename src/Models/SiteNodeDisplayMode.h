#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// How a site node's pages are drawn on the canvas: a stack of thumbnails or a mosaic.
enum class SiteNodeDisplayMode : int { thumbstack, mosaic };

inline constexpr auto kSiteNodeDisplayModes = rawValuesInOrder<SiteNodeDisplayMode>("thumbstack", "mosaic");

inline constexpr RawValueOf<kSiteNodeDisplayModes> siteNodeDisplayModeRaw{};
inline constexpr CaseFromRaw<kSiteNodeDisplayModes> siteNodeDisplayModeFromRaw{};

}  // namespace ombrel
