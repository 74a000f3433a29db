#pragma once

#include <optional>
#include <string>

namespace ombrel::platform::gtk {

/// Draws an SVG document as a PNG of at most `side` by `side` pixels with the toolkit's
/// image loaders (the drawing sized before it is made, whatever size the document
/// claims); none when it is no SVG they can draw. Any thread.
std::optional<std::string> rasterizeSvg(const std::string& svg, int side);

}  // namespace ombrel::platform::gtk
