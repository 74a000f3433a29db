#pragma once

namespace ombrel::chrome_style {

/// Installs the window chrome's style sheet (tiles and their looks, the find bar,
/// the brand colour) on the default display, once.
void install();

}  // namespace ombrel::chrome_style
