#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/RgbaColor.h"

namespace ombrel {

/// The palette a map draws its topic colours from. Stored and serialised as its raw value.
enum class ColorPalette { defaultPalette, lagoon, dusk, forest, neon, monochrome };

inline constexpr std::array<ColorPalette, 6> kAllColorPalettes = {
    ColorPalette::defaultPalette, ColorPalette::lagoon, ColorPalette::dusk,
    ColorPalette::forest,         ColorPalette::neon,   ColorPalette::monochrome};

/// "default", "lagoon", "dusk", "forest", "neon" or "monochrome".
std::string_view rawValue(ColorPalette palette);
/// The exact raw value's palette; no value for any other text.
std::optional<ColorPalette> colorPaletteFromRaw(std::string_view raw);
/// The raw value's palette; any unknown text gives the default palette.
ColorPalette colorPaletteFromRawOrDefault(std::string_view raw);
/// The name shown to the user: "Default", "Lagoon", "Dusk", "Forest", "Neon", "Monochrome".
std::string_view displayName(ColorPalette palette);
/// The palette's twelve opaque sRGB colours; index k is the colour of topics whose
/// colour index is k.
const std::vector<RgbaColor>& colors(ColorPalette palette);

}  // namespace ombrel
