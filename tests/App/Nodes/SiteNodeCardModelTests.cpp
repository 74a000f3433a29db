/*
 * Checks the values worked out for a site's card before anything is painted. They build on each
 * other: the character and the number of shown pages decide the kind of body, and the body, the
 * character and the scale decide the tiles; SiteNodeCard::content gathers them all in one call.
 * The remaining tests cover how each character is outlined, how long topic names are cut, and the
 * cache of reduced tile images.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "App/Nodes/CharacterOutline.h"
#include "App/Nodes/SiteNodeCardModel.h"
#include "App/Nodes/TileImageCache.h"
#include "Models/NodeCharacter.h"
#include "Models/SiteNode.h"
#include "Models/SiteNodeDisplayMode.h"

using namespace ombrel;

namespace {
// Each address becomes one page of the same node. The parse result is dereferenced directly, so
// only addresses that parse may be passed.
SiteNode siteWith(std::vector<std::string> urls) {
    std::vector<Page> pages;
    for (const auto& u : urls) pages.emplace_back(*Url::parse(u), "Title");
    return SiteNode(pages);
}
}  // namespace

TEST(SiteNodeCard, ShortDomains) {
    struct Case {
        const char* host;
        const char* shown;
    };
    const Case cases[] = {
        {"www.example.com", "example"},
        {"news.bbc.co.uk", "bbc"},
        {"www.Example.co.uk", "example"},
        {"Example.COM", "Example"},
        {"localhost", "localhost"},
        {"a.io", "a.io"},
        {"www.ab.com", "ab.com"},
        {"www.google.com.au", "google"},
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.10.200", "192.168.10.200"},
        {"[::1]", "[::1]"},
        {"::1", "::1"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SiteNodeCard::displayDomain(c.host), c.shown) << c.host;
    // A file address has no host, so a fixed word takes its place. The next line shows that the
    // port is dropped, and a node without pages gives an empty text.
    EXPECT_EQ(SiteNodeCard::hostText(siteWith({"file:///tmp/a.html"})), "filesystem");
    EXPECT_EQ(SiteNodeCard::hostText(siteWith({"http://127.0.0.1:8080/x"})), "127.0.0.1");
    EXPECT_EQ(SiteNodeCard::hostText(SiteNode()), "");
    // A summary's site is the program's, named as such (a name the display keeps whole).
    const auto summary = siteWith({"ombrel-doc://topic-summary/8F1C0C8E-1D4E-4C59-9E43-6B8B0B1B2C3D"});
    EXPECT_EQ(SiteNodeCard::displayDomain(SiteNodeCard::hostText(summary)), "Ombrel summary");
}

// Covers the choice of character and then the choice of body. A stored character wins over the
// seeded one: spiky counts in full even at maturity 1, and plain means no character even at 50.
TEST(SiteNodeCard, EffectiveCharacterAndBody) {
    SiteNode n = siteWith({"https://example.com/"});
    // Fixed here so that the expected character does not depend on the node's id.
    n.seedCharacter = NodeCharacter::cloud;
    struct Case {
        std::int64_t maturity;
        std::optional<NodeCharacter> stored;
        std::optional<EffectiveCharacter> expected;
    };
    // Without a stored character the strength fits (maturity - 3) / 7, held at 1: 3 gives none, 4
    // gives 1/7, 10 gives 7/7, and 50 stays at 1.
    const Case cases[] = {
        {3, std::nullopt, std::nullopt},
        {4, std::nullopt, EffectiveCharacter{NodeCharacter::cloud, 1.0 / 7}},
        {10, std::nullopt, EffectiveCharacter{NodeCharacter::cloud, 1.0}},
        {50, std::nullopt, EffectiveCharacter{NodeCharacter::cloud, 1.0}},
        {50, NodeCharacter::plain, std::nullopt},
        {1, NodeCharacter::spiky, EffectiveCharacter{NodeCharacter::spiky, 1.0}},
    };
    for (const Case& c : cases) {
        n.maturity = c.maturity;
        n.character = c.stored;
        EXPECT_EQ(SiteNodeCard::effectiveCharacter(n), c.expected) << c.maturity;
    }
    SiteNode unseeded = siteWith({"https://example.com/"});
    unseeded.maturity = 5;
    // Without a seed the id picks one of the four visual characters, so the same node gets the
    // same one each time. Maturity 5 is above the threshold of 3, so there is a value to read.
    EXPECT_EQ(SiteNodeCard::effectiveCharacter(unseeded)->style,
              kVisualNodeCharacters[stableSeed(unseeded.id) % 4]);

    const EffectiveCharacter spiky{NodeCharacter::spiky, 1};
    using K = CardBodyKind;
    // Below a branch scale of 0.95 the card is one filled tile whatever the mode. From there on
    // the mode decides, but only with at least two pages, as the thumbstack pair below shows.
    EXPECT_EQ(SiteNodeCard::bodyKind(0.94, std::nullopt, 3, SiteNodeDisplayMode::mosaic), K::singleFilled);
    EXPECT_EQ(SiteNodeCard::bodyKind(0.95, std::nullopt, 3, SiteNodeDisplayMode::mosaic), K::mosaic);
    EXPECT_EQ(SiteNodeCard::bodyKind(1, spiky, 1, SiteNodeDisplayMode::thumbstack), K::singleFilled);
    EXPECT_EQ(SiteNodeCard::bodyKind(1, spiky, 2, SiteNodeDisplayMode::thumbstack), K::thumbstack);
    // The number of stubs is capped by edge, at 5 on top and 2 on the leading side, and no hidden
    // pages means no stubs.
    EXPECT_EQ(SiteNodeCard::stubCount(9, StubEdge::top), 5);
    EXPECT_EQ(SiteNodeCard::stubCount(9, StubEdge::leading), 2);
    EXPECT_EQ(SiteNodeCard::stubCount(0, StubEdge::bottom), 0);
}

TEST(SiteNodeCard, TileRectangles) {
    SiteNode one = siteWith({"https://example.com/a"});
    // Filled tile: 132s × 78s in a 4s margin without character; 154 × 93 spiky, 156 × 94 cloud.
    struct Case {
        std::optional<EffectiveCharacter> character;
        double w, h;
    };
    // Only spiky and cloud enlarge the tile; wavy keeps the size used without a character.
    const Case cases[] = {{std::nullopt, 132, 78},
                          {EffectiveCharacter{NodeCharacter::spiky, 1}, 154, 93},
                          {EffectiveCharacter{NodeCharacter::cloud, 1}, 156, 94},
                          {EffectiveCharacter{NodeCharacter::wavy, 1}, 132, 78}};
    for (const Case& c : cases) {
        const auto tiles = SiteNodeCard::tiles(one, std::nullopt, 1, c.character, CardBodyKind::singleFilled);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_DOUBLE_EQ(tiles[0].rect.width, c.w);
        EXPECT_DOUBLE_EQ(tiles[0].rect.height, c.h);
        // No date was passed, which means the present, and so the tile may use the live key.
        EXPECT_TRUE(tiles[0].usesLiveKey);
    }
    // Mosaic: pages are the deck (pinned or last viewed, else the latest) — one page here.
    const auto mosaicOne = SiteNodeCard::tiles(one, std::nullopt, 2, std::nullopt, CardBodyKind::mosaic);
    ASSERT_EQ(mosaicOne.size(), 1u);
    // The scale is 2 here, so the width of 132 becomes 264. A single page in a mosaic is as wide
    // as the filled tile.
    EXPECT_DOUBLE_EQ(mosaicOne[0].rect.width, 264);
    // Past view: no live key.
    const auto past = SiteNodeCard::tiles(one, Date::now(), 1, std::nullopt, CardBodyKind::singleFilled);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_FALSE(past[0].usesLiveKey);
    // Nothing shown: the single small tile of the node's own address.
    const auto none = SiteNodeCard::tiles(SiteNode(), std::nullopt, 1, std::nullopt, CardBodyKind::singleFilled);
    ASSERT_EQ(none.size(), 1u);
    // A node without pages has no address of its own, yet it still gets one tile, at the smaller
    // width of 84.
    EXPECT_EQ(none[0].url.absoluteString(), "about:blank");
    EXPECT_DOUBLE_EQ(none[0].rect.width, 84);
}

// The combined content must agree with the separate functions, so the expected values are computed
// by calling them and not written out. Each node is tried in both modes or scales that change its
// body, and in the present as well as the past.
TEST(SiteNodeCard, ContentIsWhatEachPartOfTheCardSays) {
    SiteNode plain = siteWith({"https://www.example.com/a", "https://www.example.com/b"});
    SiteNode stored = siteWith({"https://news.test/"});
    stored.character = NodeCharacter::spiky;
    SiteNode seeded = siteWith({"https://seeded.test/1", "https://seeded.test/2", "https://seeded.test/3"});
    seeded.maturity = 10;
    seeded.seedCharacter = NodeCharacter::wavy;
    struct Case {
        const char* name;
        const SiteNode* node;
        double branchScale;
        SiteNodeDisplayMode mode;
        bool floods;
    };
    // Only the stored spiky node floods. The seeded one has its character from maturity alone, and
    // wavy is not a flooding character in any case.
    const Case cases[] = {{"plain mosaic", &plain, 1, SiteNodeDisplayMode::mosaic, false},
                          {"plain thumbstack", &plain, 1, SiteNodeDisplayMode::thumbstack, false},
                          {"small topic", &plain, 0.5, SiteNodeDisplayMode::mosaic, false},
                          {"stored spiky", &stored, 1, SiteNodeDisplayMode::mosaic, true},
                          {"seeded wavy", &seeded, 1, SiteNodeDisplayMode::thumbstack, false},
                          {"nothing at all", nullptr, 1, SiteNodeDisplayMode::mosaic, false}};
    const SiteNode empty;
    // An empty date is the present; a set one is a view of the past.
    for (const std::optional<Date>& date : {std::optional<Date>(), std::optional<Date>(Date::now())}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (date ? " in the past" : ""));
            const SiteNode& n = c.node ? *c.node : empty;
            // The drawing scale is the zoom of 1.5 times the topic's own scale, so the small topic
            // is drawn at 0.75. The body is chosen by the topic's scale alone, and zooming must
            // not change it.
            const double s = 1.5 * c.branchScale;
            const auto content = SiteNodeCard::content(n, date, c.branchScale, s, c.mode);
            EXPECT_EQ(content.host, SiteNodeCard::hostText(n));
            EXPECT_EQ(content.character, SiteNodeCard::effectiveCharacter(n));
            EXPECT_EQ(content.storedCharacterFloods, c.floods);
            EXPECT_EQ(content.shownCount, SiteNodeCard::shownPages(n, date).size());
            // The character and count just checked are passed on, so a failure here points to the
            // choice of body and not to its inputs.
            EXPECT_EQ(content.body, SiteNodeCard::bodyKind(c.branchScale, content.character, content.shownCount, c.mode));
            EXPECT_EQ(content.tiles, SiteNodeCard::tiles(n, date, s, content.character, content.body));
            EXPECT_EQ(SiteNodeCard::address(n), n.url());
        }
    }
}

TEST(CharacterOutline, WhatEachCharacterDrawsDifferently) {
    struct Case {
        NodeCharacter character;
        bool floods, closed, waves;
    };
    // Flooding belongs to spiky and cloud, the two that also enlarge the tile. Sketchy alone
    // leaves its outline open, and wavy alone waves its tiles.
    const Case cases[] = {{NodeCharacter::spiky, true, true, false},
                          {NodeCharacter::wavy, false, true, true},
                          {NodeCharacter::cloud, true, true, false},
                          {NodeCharacter::sketchy, false, false, false},
                          {NodeCharacter::plain, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.character)));
        EXPECT_EQ(floodsHeaderBand(c.character), c.floods);
        EXPECT_EQ(strokesClosedOutline(c.character), c.closed);
        EXPECT_EQ(wavesTiles(c.character), c.waves);
    }
    // The order counts as much as the members: nodes without a seed pick by index, so moving an
    // entry would give them another character.
    EXPECT_EQ(kVisualNodeCharacters, (std::array<NodeCharacter, 4>{NodeCharacter::spiky, NodeCharacter::wavy,
                                                                   NodeCharacter::cloud, NodeCharacter::sketchy}));
}

// The limit is 36 characters before the ellipsis, so a name of exactly 36 stays whole and a cut
// one may be 37 long.
TEST(TopicDisplayName, CutsLongNames) {
    const std::string n36(36, 'a');
    struct Case {
        std::string name, shown;
    };
    // In the name made of words the 36th character is the space after "zeta", so the cut falls
    // there and drops the space, leaving 35 letters and spaces. Without a usable space the name is
    // cut hard at 36.
    const Case cases[] = {
        {n36, n36},
        {"Loading...", "Loading..."},
        {std::string(40, 'b'), std::string(36, 'b') + "\u2026"},
        {"alpha beta gamma delta epsilon zeta eta theta", "alpha beta gamma delta epsilon zeta\u2026"},
        // A leading space is the only space: the name is not reduced to "…".
        {" " + std::string(40, 'c'), " " + std::string(35, 'c') + "\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(topicDisplayName(c.name), c.shown) << c.name;
}

TEST(TileImageCache, SizingAndKeys) {
    using TileImageSizing::reducedSize;
    // No scale, or one that is not a number, gives the same size as scale 2: 280 by 220 doubled.
    EXPECT_EQ(TileImageSizing::targetPixelSize(std::nullopt), (PixelSize{560, 440}));
    EXPECT_EQ(TileImageSizing::targetPixelSize(1.0), (PixelSize{280, 220}));
    EXPECT_EQ(TileImageSizing::targetPixelSize(std::nan("")), (PixelSize{560, 440}));
    // An empty result means that the image is used as it is: it is never enlarged, and a size with
    // a zero side is not reduced.
    EXPECT_EQ(reducedSize({400, 300}, {560, 440}), std::nullopt);
    // The larger of the two factors is taken so that the image still covers the target: 560/2800
    // is 0.2 and 440/1000 is 0.44, and 2800 times 0.44 is 1232.
    EXPECT_EQ(reducedSize({2800, 1000}, {560, 440}), (PixelSize{1232, 440}));
    EXPECT_EQ(reducedSize({0, 100}, {560, 440}), std::nullopt);

    TileImageCache<int> cache(3);
    int made = 0;
    // Returns a maker for the given value. made counts the makers that really ran, which tells a
    // cached image from a new one.
    auto maker = [&made](int v) {
        return [&made, v] {
            ++made;
            return std::make_shared<const int>(v);
        };
    };
    const TileImageKey a{"https://a.test/", TileImageKind::hero, 1};
    auto first = cache.tileImage(a, maker(1));
    EXPECT_EQ(cache.tileImage(a, maker(2)), first);  // the same object again, made once
    EXPECT_EQ(made, 1);
    // The same page's screenshot is another key; a new revision replaces the old one.
    cache.tileImage({"https://a.test/", TileImageKind::thumbnail, 1}, maker(3));
    cache.tileImage({"https://a.test/", TileImageKind::hero, 2}, maker(4));
    EXPECT_FALSE(cache.contains(a));
    // The screenshot and the second revision of the hero image are left; the first revision was
    // replaced and not kept beside it.
    EXPECT_EQ(cache.size(), 2u);
    // Bounded: the least recently used goes.
    cache.tileImage({"https://b.test/", TileImageKind::hero, 1}, maker(5));
    // This is the fourth image in a cache of three. The thumbnail has gone unused the longest, so
    // it makes room.
    cache.tileImage({"https://c.test/", TileImageKind::hero, 1}, maker(6));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.contains({"https://a.test/", TileImageKind::thumbnail, 1}));
    // Sources going drops their images; a failed reduction keeps nothing.
    cache.sourceRemoved("https://b.test/");
    EXPECT_FALSE(cache.contains({"https://b.test/", TileImageKind::hero, 1}));
    EXPECT_EQ(cache.tileImage({"https://d.test/", TileImageKind::hero, 1}, [] { return std::shared_ptr<const int>(); }),
              nullptr);
    // The second revision for a.test and the image for c.test remain. Had the empty result been
    // stored, the size would be 3.
    EXPECT_EQ(cache.size(), 2u);
}
