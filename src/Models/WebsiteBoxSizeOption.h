#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// The size of the site-node boxes on the canvas.
enum class WebsiteBoxSizeOption { small, large };

inline constexpr RawValueTable<WebsiteBoxSizeOption, 2> kWebsiteBoxSizeOptions{{{
    {WebsiteBoxSizeOption::small, "small"},
    {WebsiteBoxSizeOption::large, "large"},
}}};

inline constexpr std::string_view websiteBoxSizeOptionRaw(WebsiteBoxSizeOption v) { return kWebsiteBoxSizeOptions.raw(v); }
inline constexpr std::optional<WebsiteBoxSizeOption> websiteBoxSizeOptionFromRaw(std::string_view raw) {
    return kWebsiteBoxSizeOptions.fromRaw(raw);
}

}  // namespace ombrel
