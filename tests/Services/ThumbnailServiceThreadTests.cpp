#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Services/ThumbnailService.h"
#include "Support/TempDir.h"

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
