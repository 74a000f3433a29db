/*
 * Checks how tiles learn that their picture has changed. A tile is known by its page and an
 * optional live key, and announcing an address changes the revision of the tiles it concerns. The
 * revision is part of the cache key, so a changed tile misses its old picture and has a new one
 * made. The identity string names the tile in that cache key.
 */
#include <gtest/gtest.h>

#include "App/Nodes/TileImageRevisions.h"
#include "Platform/Uuid.h"
#include "Services/ThumbnailService.h"

using namespace ombrel;

namespace {
// The parse result is dereferenced unchecked, so pass only addresses that parse.
Url tileUrl(const std::string& text) { return *Url::parse(text); }
}  // namespace

TEST(TileImageRevisions, LookupPrefersTheLiveKeyThenHeroThenScreenshot) {
    const Url page = tileUrl("https://example.com/a");
    const Url live = ThumbnailService::liveCursorKey(Uuid::random());
    EXPECT_EQ(tileImageSources(page, live),
              (std::vector<TileImageSource>{{live, TileImageKind::hero},
                                            {live, TileImageKind::thumbnail},
                                            {page, TileImageKind::hero},
                                            {page, TileImageKind::thumbnail}}));
    EXPECT_EQ(tileImageSources(page, std::nullopt),
              (std::vector<TileImageSource>{{page, TileImageKind::hero}, {page, TileImageKind::thumbnail}}));
}

TEST(TileImageRevisions, AnnouncementReachesOnlyTheTilesOfItsPageOrLiveKey) {
    const Url a = tileUrl("https://example.com/a"), b = tileUrl("https://example.com/b");
    const Url liveA = ThumbnailService::liveCursorKey(Uuid::random());
    const Url liveB = ThumbnailService::liveCursorKey(Uuid::random());
    TileImageRevisions revisions;
    struct Tile {
        Url page;
        std::optional<Url> live;
    };
    // The flags in Case::changes follow this order: page a without and with a live key, then page
    // b likewise.
    const std::vector<Tile> tiles{{a, std::nullopt}, {a, liveA}, {b, std::nullopt}, {b, liveB}};
    auto snapshot = [&] {
        std::vector<std::uint64_t> out;
        for (const Tile& t : tiles) out.push_back(revisions.tileRevision(t.page, t.live));
        return out;
    };
    struct Case {
        Url announced;
        std::vector<bool> changes;
    };
    const std::vector<Case> cases{
        {a, {true, true, false, false}},
        {tileUrl("https://example.com/a#section"), {true, true, false, false}},  // a fragment is the same page
        {liveA, {false, true, false, false}},
        {liveB, {false, false, false, true}},
        {b, {false, false, true, true}},
        {tileUrl("https://example.com/c"), {false, false, false, false}},
    };
    // The cases share one TileImageRevisions, so earlier announcements stay in effect. Comparing a
    // snapshot from just before each announcement with one from just after keeps the cases
    // independent of their order.
    for (const Case& c : cases) {
        const auto before = snapshot();
        revisions.noteUpdated(c.announced);
        const auto after = snapshot();
        for (std::size_t i = 0; i < tiles.size(); ++i)
            EXPECT_EQ(before[i] != after[i], c.changes[i]) << c.announced.absoluteString() << " tile " << i;
    }
}

TEST(TileImageRevisions, IdentityTellsPageAndLiveKeyApartButIgnoresFragments) {
    const Url a = tileUrl("https://example.com/a");
    const Url live = ThumbnailService::liveCursorKey(Uuid::random());
    EXPECT_EQ(tileImageIdentity(a, std::nullopt), tileImageIdentity(tileUrl("https://example.com/a#x"), std::nullopt));
    // A page shown live needs an identity of its own, or its tile and the plain tile of the same
    // page would replace each other's pictures in the cache.
    EXPECT_NE(tileImageIdentity(a, std::nullopt), tileImageIdentity(a, live));
    EXPECT_NE(tileImageIdentity(a, std::nullopt), tileImageIdentity(tileUrl("https://example.com/b"), std::nullopt));
}

TEST(TileImageRevisions, NewRevisionInTheImageCacheReplacesTheOldPicture) {
    TileImageCache<int> cache(8);
    const std::string tile = tileImageIdentity(tileUrl("https://example.com/a"), std::nullopt);
    cache.tileImage({tile, TileImageKind::thumbnail, 1}, [] { return std::make_shared<const int>(1); });
    cache.tileImage({"other", TileImageKind::thumbnail, 1}, [] { return std::make_shared<const int>(3); });
    // Same tile and kind, revision 2: the maker runs, and storing its result drops revision 1. The
    // entry of the other tile stays, although its revision is also 1.
    auto newer = cache.tileImage({tile, TileImageKind::thumbnail, 2}, [] { return std::make_shared<const int>(2); });
    ASSERT_TRUE(newer);
    EXPECT_EQ(*newer, 2);
    EXPECT_FALSE(cache.contains({tile, TileImageKind::thumbnail, 1}));
    EXPECT_TRUE(cache.contains({"other", TileImageKind::thumbnail, 1}));
    // Asking without a maker never makes one.
    EXPECT_FALSE(cache.tileImage({tile, TileImageKind::thumbnail, 3}, nullptr));
}
