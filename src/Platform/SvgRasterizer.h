#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ombrel::platform {

/// Draws an SVG document as a PNG of `side` by `side` pixels, the drawing fitted inside;
/// none when it is no SVG it can draw. Any thread; the document is a page's, hostile.
using SvgRasterizer = std::function<std::optional<std::string>(const std::string& svg, int side)>;

/// The program's: the toolkit's, installed by the front end's platform (none before, and
/// in a process without the toolkit).
SvgRasterizer& svgRasterizer();

}  // namespace ombrel::platform
