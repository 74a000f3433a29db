#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// The size of the site-node boxes on the canvas.
enum class WebsiteBoxSizeOption { small, large };

inline constexpr auto kWebsiteBoxSizeOptions = rawValuesInOrder<WebsiteBoxSizeOption>("small", "large");

inline constexpr RawValueOf<kWebsiteBoxSizeOptions> websiteBoxSizeOptionRaw{};
inline constexpr CaseFromRaw<kWebsiteBoxSizeOptions> websiteBoxSizeOptionFromRaw{};

}  // namespace ombrel
