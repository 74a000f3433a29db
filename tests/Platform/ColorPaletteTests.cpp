/*
 * Pins down the colours of the palettes and the conversions around them: raw names to palettes and
 * back, hex text to colours and back, a hex colour to the nearest default entry, and an index to a
 * topic's colour. The order of the entries matters as much as their values, because a topic holds
 * an index into the list and a moved entry would recolour it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/Branch.h"
#include "Platform/ColorPalette.h"

using namespace ombrel;

namespace {

// The margin lets values written to three decimals match finer ones: 0.554 accepts about 0.5535 to
// 0.5545. Opacity must be exactly 1.
void expectNear(const RgbaColor& c, double r, double g, double b, const std::string& what) {
    EXPECT_NEAR(c.red, r, 0.00051) << what;
    EXPECT_NEAR(c.green, g, 0.00051) << what;
    EXPECT_NEAR(c.blue, b, 0.00051) << what;
    EXPECT_EQ(c.alpha, 1.0) << what;
}

}  // namespace

TEST(ColorPalette, EveryPaletteHasItsTwelveColours) {
    struct Row {
        double r, g, b;
    };
    const Row defaults[12] = {{0.2, 0.6, 0.86},  {0.95, 0.48, 0.46}, {0.4, 0.76, 0.64}, {0.95, 0.77, 0.29},
                              {0.71, 0.53, 0.94}, {0.98, 0.63, 0.42}, {0.49, 0.77, 0.89}, {0.94, 0.51, 0.72},
                              {0.0, 0.8, 0.4},   {0.8, 0.2, 0.2},    {0.4, 0.4, 0.8},    {0.6, 0.4, 0.2}};
    const Row forest[12] = {{0.13, 0.37, 0.22}, {0.27, 0.51, 0.31}, {0.42, 0.63, 0.35}, {0.68, 0.78, 0.4},
                            {0.55, 0.43, 0.28}, {0.72, 0.58, 0.4},  {0.85, 0.75, 0.55}, {0.8, 0.35, 0.25},
                            {0.35, 0.55, 0.35}, {0.5, 0.35, 0.25},  {0.75, 0.65, 0.45}, {0.65, 0.25, 0.2}};
    const Row neon[12] = {{0.0, 1.0, 0.9},  {1.0, 0.0, 0.6}, {0.55, 0.0, 1.0}, {0.0, 1.0, 0.4},
                          {1.0, 0.95, 0.0}, {1.0, 0.4, 0.0}, {0.0, 0.6, 1.0},  {1.0, 0.2, 0.3},
                          {0.4, 1.0, 0.8},  {1.0, 0.5, 0.8}, {0.8, 0.4, 1.0},  {0.6, 1.0, 0.2}};
    const Row lagoon[12] = {{0.554, 0.95, 0.29}, {0.0, 0.8, 0.1067}, {0.46, 0.95, 0.705}, {0.4, 0.8, 0.7},
                            {0.2, 0.86, 0.805},  {0.4, 0.67, 0.76},  {0.42, 0.7, 0.98},   {0.2, 0.2, 0.6},
                            {0.6567, 0.49, 0.89}, {0.7, 0.2, 0.8},   {0.94, 0.53, 0.8717}, {0.94, 0.51, 0.725}};
    // These rows equal the default rows at the same place with saturation times 0.75 and
    // brightness times 0.82. For (0.8, 0.2, 0.2), saturation 0.75 becomes 0.5625 and brightness
    // 0.8 becomes 0.656, so the low channels are 0.656 × 0.4375 = 0.287.
    const Row dusk[12] = {{0.2993, 0.5453, 0.7052}, {0.779, 0.4899, 0.4776}, {0.4018, 0.6232, 0.5494},
                          {0.779, 0.6683, 0.3731},  {0.6294, 0.5186, 0.7708}, {0.8036, 0.5883, 0.4592},
                          {0.4838, 0.656, 0.7298},  {0.7708, 0.5063, 0.6355}, {0.164, 0.656, 0.41},
                          {0.656, 0.287, 0.287},    {0.41, 0.41, 0.656},      {0.492, 0.369, 0.246}};
    const struct {
        ColorPalette palette;
        const Row* rows;
    } tables[] = {{ColorPalette::defaultPalette, defaults},
                  {ColorPalette::forest, forest},
                  {ColorPalette::neon, neon},
                  {ColorPalette::lagoon, lagoon},
                  {ColorPalette::dusk, dusk}};
    for (const auto& t : tables) {
        const auto& list = colors(t.palette);
        // Stops the test when the length is off, since the loop below indexes twelve entries and
        // would read past a shorter list.
        ASSERT_EQ(list.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i)
            expectNear(list[i], t.rows[i].r, t.rows[i].g, t.rows[i].b,
                       std::string(rawValue(t.palette)) + " #" + std::to_string(i + 1));
    }
    const auto& mono = colors(ColorPalette::monochrome);
    ASSERT_EQ(mono.size(), 12u);
    for (const auto& c : mono) expectNear(c, 0.4, 0.4, 0.4, "monochrome");
}

TEST(ColorPalette, RawValuesAndNames) {
    for (const auto p : kAllColorPalettes) EXPECT_EQ(colorPaletteFromRaw(rawValue(p)), p);
    EXPECT_EQ(rawValue(ColorPalette::defaultPalette), "default");
    EXPECT_EQ(displayName(ColorPalette::monochrome), "Monochrome");
    // Raw values are matched by case, so a capitalised name gives nothing; the OrDefault form
    // turns an unknown name into the default palette.
    EXPECT_FALSE(colorPaletteFromRaw("Lagoon"));
    EXPECT_EQ(colorPaletteFromRawOrDefault("sepia"), ColorPalette::defaultPalette);
}

TEST(ColorPalette, HexColoursAndNearestDefaultIndex) {
    struct Case {
        const char* text;
        double r, g, b, a;
    };
    // Surrounding blanks are dropped and the # is optional. Three digits are doubled, so a becomes
    // AA; eight digits put opacity first, so 80FF0000 is red at 128/255. Five digits or none give
    // opaque black.
    const Case cases[] = {
        {"#abc", 0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1.0},
        {"80FF0000", 1.0, 0.0, 0.0, 128 / 255.0},
        {"  #3399DB ", 0x33 / 255.0, 0x99 / 255.0, 0xDB / 255.0, 1.0},
        {"12345", 0, 0, 0, 1.0},
        {"#GG0000", 0, 0, 0, 1.0},  // unreadable: the value stays 0
        {"", 0, 0, 0, 1.0},
    };
    for (const auto& c : cases) {
        const RgbaColor color = RgbaColor::fromHex(c.text);
        EXPECT_DOUBLE_EQ(color.red, c.r) << c.text;
        EXPECT_DOUBLE_EQ(color.green, c.g) << c.text;
        EXPECT_DOUBLE_EQ(color.blue, c.b) << c.text;
        EXPECT_DOUBLE_EQ(color.alpha, c.a) << c.text;
    }
    EXPECT_EQ(Branch::colorIndexFromHex("#3399DB"), 0);
    // No default entry is pure red, so the closest is taken: (0.8, 0.2, 0.2) is off by 0.2 in each
    // channel, while entry 1, (0.95, 0.48, 0.46), is much further off in green and blue.
    EXPECT_EQ(Branch::colorIndexFromHex("#FF0000"), 9);
    EXPECT_EQ(Branch::colorIndexFromHex("#996633"), 11);
    EXPECT_EQ(Branch::colorIndexFromHex("nonsense"), Branch::colorIndexFromHex("#000000"));
}

TEST(ColorPalette, HexTextIsWhatMarkupReads) {
    // Markup colours must be "#rrggbb": anything else leaves the label empty.
    struct Case {
        RgbaColor color;
        const char* hex;
    };
    // Channels out of range are clamped, 1.2 to ff and -0.5 to 00, and a NaN also becomes 00, so
    // the text keeps six valid digits.
    const Case cases[] = {
        {RgbaColor::rgb(0x33 / 255.0, 0x99 / 255.0, 0xDB / 255.0), "#3399db"},
        {RgbaColor{0.8, 0.2, 0.2, 0.5}, "#cc3333"},  // opacity is left out
        {RgbaColor::rgb(1.2, -0.5, std::nan("")), "#ff0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.color.toHex(), c.hex);
    EXPECT_EQ(RgbaColor::fromHex("#3399db").toHex(), "#3399db");
}

TEST(ColorPalette, TopicColourFallsBackToFirstOrGrey) {
    Branch b("T", 1, 3, 0.0);
    const auto& list = colors(ColorPalette::neon);
    EXPECT_EQ(b.color(list), list[3]);
    // The valid indexes are 0 to 11, so 12 is the first past the end and -1 the first below; both
    // take entry 0. An empty list has no such entry, hence the grey further down.
    for (const std::int64_t index : {12, -1}) {
        b.colorIndex = index;
        EXPECT_EQ(b.color(list), list[0]) << index;
    }
    EXPECT_EQ(b.color({}), RgbaColor::gray());
}
