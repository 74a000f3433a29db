/*
 * Checks the geometry and drop rules of the dock of pinned pages, using plain numbers and ids with
 * no widgets. Widths decide the tile size, pointer positions become a tile and a slot, and a slot
 * with the dragged id becomes either a new order or a page to flag. A slot is a gap between tiles,
 * numbered from 0 before the first to the tile count after the last.
 */
#include "App/Startup/PreloadedPinsDockModel.h"

#include "Models/Page.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(PreloadedPinsDockModel, TileWidthFillsTheDockButNeverBelowNinety) {
    struct Case {
        double dockWidth, tile;
    };
    // With gaps of 8, a width of 196 holds two tiles of (196 - 8) / 2 = 94, and 300 holds three of
    // (300 - 16) / 3. At 150 the tile stays at 90 instead of stretching to the full width.
    for (const auto& c : std::vector<Case>{{0, 90}, {-4, 90}, {196, 94}, {300, 284.0 / 3}, {150, 90}, {400, 94}})
        EXPECT_NEAR(pins_dock::tileWidth(c.dockWidth), c.tile, 1e-9) << c.dockWidth;
    EXPECT_DOUBLE_EQ(pins_dock::previewHeight(90), 56);
    // The preview keeps the proportion 56 to 90, so 94 * 56 / 90 is about 58.49.
    EXPECT_NEAR(pins_dock::previewHeight(94), 58.488888, 1e-5);
}

TEST(PreloadedPinsDockModel, DropsReorderTilesOrFlagNewPagesAtTheSlot) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), outside = Uuid::random();
    const std::vector<Uuid> ids = {a, b, c};
    // The half of the tile under the pointer picks the gap.
    EXPECT_EQ(pins_dock::slotAt(2, 10, 90), 2);
    // 60 lies past the middle at 45, so the gap after tile 2 is chosen, which is slot 3.
    EXPECT_EQ(pins_dock::slotAt(2, 60, 90), 3);
    EXPECT_EQ(pins_dock::slotAt(0, 0.2, 0.5), 0);

    using Kind = pins_dock::DropOutcome::Kind;
    struct Case {
        const char* name;
        pins_dock::DropOutcome outcome, expected;
    };
    // Slots count gaps in the list before the dragged tile is taken out. Dropping b at slot 2 of
    // a, b, c first removes b, which shifts the slot to 1 and leaves the order as it was. An id
    // not in the list flags a page and gives no new order.
    const std::vector<Case> cases = {
        {"tile of the dock onto the left of tile 0", pins_dock::dropOnTile(ids, c, 0, 0), {Kind::reorder, {c, a, b}, {}}},
        {"tile onto its own place", pins_dock::dropOnTile(ids, b, 1, 2), {Kind::reorder, {a, b, c}, {}}},
        {"untracked slot is after the tile", pins_dock::dropOnTile(ids, a, 1, std::nullopt),
         {Kind::reorder, {b, a, c}, {}}},
        {"new page onto a tile", pins_dock::dropOnTile(ids, outside, 1, 1), {Kind::flagPage, {}, 1}},
        {"tile onto the drop zone moves to the end", pins_dock::dropOnZone(ids, a), {Kind::reorder, {b, c, a}, {}}},
        {"new page onto the drop zone", pins_dock::dropOnZone(ids, outside), {Kind::flagPage, {}, std::nullopt}},
        {"empty dock", pins_dock::dropOnZone({}, outside), {Kind::flagPage, {}, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, c.expected) << c.name;
    Page untitled;
    EXPECT_EQ(pins_dock::tileTitle(untitled), "Page");
}

TEST(PreloadedPinsDockModel, DragsPointAtTileHalvesOrTheZoneNeverAtGaps) {
    // Three tiles and the drop-zone tile, 90 wide, wrapped two to a row in 190 points.
    const std::vector<Size> sizes(4, {90, 70});
    // Two tiles and a gap take 90 + 8 + 90 = 188, which fits in 190. The second column starts at x
    // 98 and the second row at y 78, with the zone tile at 98, 78.
    const auto arranged = pins_dock::arrange(190, sizes);
    using Kind = pins_dock::DropSpot::Kind;
    struct Case {
        const char* name;
        double x, y;
        pins_dock::DropSpot spot;
    };
    // A spot holds its kind, the tile index and the slot. At x 150 the pointer is past the middle
    // of tile 1, which is 98 + 45 = 143, so the slot is 2.
    const std::vector<Case> cases = {
        {"left half of the first tile", 10, 10, {Kind::tile, 0, 0}},
        {"right half of the first tile", 60, 10, {Kind::tile, 0, 1}},
        {"the gap between two tiles", 94, 10, {}},
        {"right half of a row's last tile: before the next row's first", 150, 30, {Kind::tile, 1, 2}},
        {"the gap between rows", 20, 74, {}},
        {"left half of the second row's tile", 5, 100, {Kind::tile, 2, 2}},
        {"the drop-zone tile", 120, 100, {Kind::zone, 3, 0}},
        {"past the tiles", 300, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pins_dock::dropSpotAt(arranged, sizes, c.x, c.y), c.spot) << c.name;

    // The bar stands in the middle of the gap before the slot's tile, or after the last.
    using Bar = pins_dock::InsertionBar;
    // The count of 3 leaves out the zone tile, which is still among the sizes. The bar is 2 wide,
    // so x 93 centres it on 94, the middle of the gap from 90 to 98; before a row's first tile it
    // centres on -4.
    EXPECT_EQ(pins_dock::insertionBar(arranged, sizes, 3, 0), (Bar{-5, 0, 2, 70}));
    EXPECT_EQ(pins_dock::insertionBar(arranged, sizes, 3, 1), (Bar{93, 0, 2, 70}));
    EXPECT_EQ(pins_dock::insertionBar(arranged, sizes, 3, 2), (Bar{-5, 78, 2, 70})) << "wraps to the next row";
    EXPECT_EQ(pins_dock::insertionBar(arranged, sizes, 3, 3), (Bar{93, 78, 2, 70})) << "after the last tile";
    EXPECT_FALSE(pins_dock::insertionBar(arranged, sizes, 0, 0).has_value()) << "no tiles, no bar";
}
