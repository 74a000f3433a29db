#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Services/PageStateCache.h"
#include "Services/ThumbnailService.h"
#include "Support/TempDir.h"

#include <chrono>
#include <filesystem>

using namespace ombrel;

TEST(ThumbnailServiceThreads, ReadersOnOtherThreadsAlwaysGetAWholePicture) {
    test::TempDir dir;
    ThumbnailService thumbnails(dir / "support");
    std::vector<Url> pages;
    for (int i = 0; i < 80; ++i) pages.push_back(*Url::parse("https://page.test/" + std::to_string(i)));
    const std::string a(4096, 'a'), b(8192, 'b');
    for (const Url& page : pages) thumbnails.saveThumbnail(a, page);
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0, reads = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            for (std::size_t i = static_cast<std::size_t>(r); !stop; i = (i + 7) % pages.size()) {
                const auto image = thumbnails.cachedImage(ThumbnailService::ImageType::thumbnail, pages[i]);
                ++reads;
                if (image && *image != a && *image != b) ++torn;
            }
        });
    // The main thread keeps saving, pushing pictures in and out of the memory.
    for (int round = 0; round < 4; ++round)
        for (const Url& page : pages) thumbnails.saveThumbnail(round % 2 ? a : b, page);
    while (reads < 1000) std::this_thread::yield();
    stop = true;
    for (auto& t : readers) t.join();
    thumbnails.waitForBackgroundWork();
    EXPECT_EQ(torn, 0);
}

namespace {

std::size_t filesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

}  // namespace

// A page's screenshot is also its site node's live tile (and, without a picture of its
// own, the tile's hero): one file on disk all the same, the tile's copies in memory.
// The folder keeps as many pages as the page-state cache: the pages written longest
// ago lose their files.
TEST(ThumbnailServiceFiles, EachScreenshotIsOneFileAndTheFolderKeepsThePageStateCachesPages) {
    test::TempDir dir;
    ThumbnailService thumbnails(dir / "support");
    const auto live = ThumbnailService::liveCursorKey(Uuid::random());
    const auto page = *Url::parse("https://page.test/shown");
    const std::string screenshot(2048, 's');
    thumbnails.saveThumbnail(screenshot, page);
    thumbnails.saveImageOf(page, ThumbnailService::ImageType::thumbnail, screenshot, live);
    thumbnails.saveImageOf(page, ThumbnailService::ImageType::hero, screenshot, live);
    thumbnails.saveHeroImage(screenshot, live);
    thumbnails.waitForBackgroundWork();
    EXPECT_EQ(filesIn(thumbnails.folder()), 1u);
    EXPECT_EQ(thumbnails.cachedImage(ThumbnailService::ImageType::hero, live), screenshot);

    const std::size_t kept = PageStateCache::kMaxEntries;
    std::vector<Url> older, newer;
    for (std::size_t i = 0; i < kept; ++i) older.push_back(*Url::parse("https://old.test/" + std::to_string(i)));
    for (std::size_t i = 0; i < kept / 2; ++i) newer.push_back(*Url::parse("https://new.test/" + std::to_string(i)));
    for (const Url& url : older) thumbnails.saveThumbnail(screenshot, url);
    thumbnails.waitForBackgroundWork();
    EXPECT_EQ(filesIn(thumbnails.folder()), kept) << "the first page's file went as the hundred-and-first came";
    // Written an hour ago, as in an earlier run.
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::directory_iterator(thumbnails.folder()))
        std::filesystem::last_write_time(entry.path(), anHourAgo);
    for (const Url& url : newer) thumbnails.saveThumbnail(screenshot, url);
    thumbnails.waitForBackgroundWork();
    EXPECT_EQ(filesIn(thumbnails.folder()), kept);
    ThumbnailService reopened(dir / "support");
    for (const Url& url : newer)
        EXPECT_EQ(reopened.cachedImage(ThumbnailService::ImageType::thumbnail, url), screenshot) << url.absoluteString();
    std::size_t olderKept = 0;
    for (const Url& url : older) olderKept += reopened.cachedImage(ThumbnailService::ImageType::thumbnail, url).has_value();
    EXPECT_EQ(olderKept, kept - kept / 2);
}

// A page that moved to another address keeps its pictures there; a page reloaded past
// every cache loses them (they are taken again), in memory and on disk.
TEST(ThumbnailServiceFiles, PicturesFollowAPageToItsNewAddressAndGoWhenCleared) {
    test::TempDir dir;
    using Type = ThumbnailService::ImageType;
    std::vector<std::pair<std::string, Type>> announced;
    {
        ThumbnailService thumbnails(dir / "support");
        auto connection = thumbnails.imageUpdated().connect(
            [&](const Url& url, Type type) { announced.emplace_back(url.absoluteString(), type); });
        const Url old = *Url::parse("https://page.test/old");
        const Url moved = *Url::parse("https://page.test/new");
        const Url own = *Url::parse("https://page.test/own");
        thumbnails.saveThumbnail("shot", old);
        thumbnails.saveHeroImage("hero", old);
        thumbnails.saveThumbnail("own shot", own);
        thumbnails.waitForBackgroundWork();
        announced.clear();

        thumbnails.aliasCachedImages(old, moved);
        thumbnails.aliasCachedImages(old, own);
        thumbnails.waitForBackgroundWork();
        EXPECT_EQ(thumbnails.cachedImage(Type::thumbnail, moved), "shot");
        EXPECT_EQ(thumbnails.cachedImage(Type::hero, moved), "hero");
        EXPECT_EQ(thumbnails.cachedImage(Type::thumbnail, own), "own shot") << "a page's own picture stays";
        EXPECT_EQ(announced.front().first, "https://page.test/new");
        // Aliasing onto an address of the same page does nothing.
        announced.clear();
        thumbnails.aliasCachedImages(old, *Url::parse("https://page.test/old#part"));
        EXPECT_TRUE(announced.empty());

        thumbnails.clearCachedImages(old);
        thumbnails.waitForBackgroundWork();
        EXPECT_FALSE(thumbnails.cachedImage(Type::thumbnail, old));
        EXPECT_FALSE(thumbnails.cachedImage(Type::hero, old));
        EXPECT_EQ(thumbnails.cachedImage(Type::hero, moved), "hero") << "the new address keeps its own";
    }
    // From the files alone (a later run): the new address's pictures are on disk, and the
    // page that had its own keeps its own screenshot.
    ThumbnailService again(dir / "support");
    EXPECT_EQ(again.cachedImage(Type::thumbnail, *Url::parse("https://page.test/new")), "shot");
    EXPECT_EQ(again.cachedImage(Type::hero, *Url::parse("https://page.test/new")), "hero");
    EXPECT_EQ(again.cachedImage(Type::thumbnail, *Url::parse("https://page.test/own")), "own shot");
    EXPECT_FALSE(again.cachedImage(Type::thumbnail, *Url::parse("https://page.test/old")));
}
