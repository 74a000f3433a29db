/*
 * Turns a palette choice into its stored name, its display name and its list of colours, and reads
 * a stored name back. One table serves both directions, so text written by rawValue is understood
 * by colorPaletteFromRaw. The colours are converted into static vectors, and callers get
 * references to these that hold for the rest of the run.
 */
#include "Platform/ColorPalette.h"

#include "Platform/PaletteRotation.h"
#include "Platform/RawValueEnum.h"

namespace ombrel {

namespace {

// The names stand in the order of the enumerators because the pairing goes by position; a new
// palette needs its name at the matching place, or stored choices would read back as another
// palette.
constexpr auto kColorPaletteRawValues =
    rawValuesInOrder<ColorPalette>("default", "lagoon", "dusk", "forest", "neon", "monochrome");

template <std::size_t N>
std::vector<RgbaColor> colorsFrom(const std::array<PaletteRotation::RGB, N>& list) {
    std::vector<RgbaColor> out;
    out.reserve(N);
    for (const auto& c : list) out.push_back(RgbaColor::rgb(c.red, c.green, c.blue));
    return out;
}

const std::array<PaletteRotation::RGB, 12> kForest = {{
    {0.13, 0.37, 0.22}, {0.27, 0.51, 0.31}, {0.42, 0.63, 0.35}, {0.68, 0.78, 0.4},
    {0.55, 0.43, 0.28}, {0.72, 0.58, 0.4},  {0.85, 0.75, 0.55}, {0.8, 0.35, 0.25},
    {0.35, 0.55, 0.35}, {0.5, 0.35, 0.25},  {0.75, 0.65, 0.45}, {0.65, 0.25, 0.2},
}};

const std::array<PaletteRotation::RGB, 12> kNeon = {{
    {0.0, 1.0, 0.9}, {1.0, 0.0, 0.6},  {0.55, 0.0, 1.0}, {0.0, 1.0, 0.4},
    {1.0, 0.95, 0.0}, {1.0, 0.4, 0.0}, {0.0, 0.6, 1.0},  {1.0, 0.2, 0.3},
    {0.4, 1.0, 0.8}, {1.0, 0.5, 0.8},  {0.8, 0.4, 1.0},  {0.6, 1.0, 0.2},
}};

}  // namespace

std::string_view rawValue(ColorPalette palette) { return kColorPaletteRawValues.raw(palette); }

std::optional<ColorPalette> colorPaletteFromRaw(std::string_view raw) { return kColorPaletteRawValues.fromRaw(raw); }

ColorPalette colorPaletteFromRawOrDefault(std::string_view raw) {
    return colorPaletteFromRaw(raw).value_or(ColorPalette::defaultPalette);
}

std::string_view displayName(ColorPalette palette) {
    switch (palette) {
        case ColorPalette::defaultPalette: return "Default";
        case ColorPalette::lagoon: return "Lagoon";
        case ColorPalette::dusk: return "Dusk";
        case ColorPalette::forest: return "Forest";
        case ColorPalette::neon: return "Neon";
        case ColorPalette::monochrome: return "Monochrome";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Default";
}

// The first call builds all six lists, whichever palette it asks for; later calls only pick one.
// The language guards the set-up of local statics, so several threads may make the first call
// together.
const std::vector<RgbaColor>& colors(ColorPalette palette) {
    static const std::vector<RgbaColor> defaultColors = colorsFrom(PaletteRotation::defaultPalette());
    static const std::vector<RgbaColor> lagoonColors = colorsFrom(PaletteRotation::lagoonPalette());
    static const std::vector<RgbaColor> duskColors = colorsFrom(PaletteRotation::duskPalette());
    static const std::vector<RgbaColor> forestColors = colorsFrom(kForest);
    static const std::vector<RgbaColor> neonColors = colorsFrom(kNeon);
    // Twelve copies of one grey keep an index that fits the forest and neon lists in range here
    // too.
    static const std::vector<RgbaColor> monoColors(12, RgbaColor::rgb(0.4, 0.4, 0.4));
    switch (palette) {
        case ColorPalette::defaultPalette: return defaultColors;
        case ColorPalette::lagoon: return lagoonColors;
        case ColorPalette::dusk: return duskColors;
        case ColorPalette::forest: return forestColors;
        case ColorPalette::neon: return neonColors;
        case ColorPalette::monochrome: return monoColors;
    }
    return defaultColors;
}

}  // namespace ombrel
