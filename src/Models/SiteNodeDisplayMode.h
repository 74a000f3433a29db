#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// How a site node's pages are drawn on the canvas: a stack of thumbnails or a mosaic.
enum class SiteNodeDisplayMode { thumbstack, mosaic };

inline constexpr RawValueTable<SiteNodeDisplayMode, 2> kSiteNodeDisplayModes{{{
    {SiteNodeDisplayMode::thumbstack, "thumbstack"},
    {SiteNodeDisplayMode::mosaic, "mosaic"},
}}};

inline constexpr std::string_view siteNodeDisplayModeRaw(SiteNodeDisplayMode v) { return kSiteNodeDisplayModes.raw(v); }
inline constexpr std::optional<SiteNodeDisplayMode> siteNodeDisplayModeFromRaw(std::string_view raw) {
    return kSiteNodeDisplayModes.fromRaw(raw);
}

}  // namespace ombrel
