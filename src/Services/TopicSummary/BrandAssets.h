#pragma once

// The program's emblem and the letters of its brand name, shipped inside it, for the
// documents it makes itself (topic summaries): such a document shows them offline too
// and loads nothing from outside to draw its header. Pure; any thread.

#include <string>

namespace ombrel::BrandAssets {

/// The emblem (green, 64 units square) as an SVG document.
const std::string& emblemSVG();
/// The emblem as a "data:" address, for an img element or the page's icon.
const std::string& emblemDataURL();
/// The CSS family of the brand name's face.
inline constexpr const char* kBrandFontFamily = "Ombrel Brand";
/// The "@font-face" rule of that family, its WOFF2 file inline (the letters of "Ombrel" only).
const std::string& brandFontFace();

}  // namespace ombrel::BrandAssets
