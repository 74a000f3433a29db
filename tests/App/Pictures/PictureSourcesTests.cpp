/*
 * Checks the two handles through which pictures are read: PagePictures over a ThumbnailService,
 * and SiteIcons over a FaviconCache. Pictures are saved straight into the store and read back
 * through the handle, first from the same store and then from a second one opened on the same
 * folder. Icons are fetched over HTTP from a local server, and the test runs the main scheduler
 * until the notifications have come in.
 */
#include <gtest/gtest.h>

#include "App/Pictures/PagePictures.h"
#include "App/Pictures/SiteIcons.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Services/Favicons/FaviconCache.h"
#include "Services/ThumbnailService.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

// Only the signature of a PNG followed by plain text: the test compares bytes, so no real image is
// needed.
const std::string kIconPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon-bytes";

}  // namespace

TEST(PagePictures, EachKindReadsItsOwnPictureFromMemoryAndFromTheFileAndChangesAreAnnounced) {
    test::TempDir dir;
    const Url page = *Url::parse("https://pictures.test/a");
    const Url other = *Url::parse("https://pictures.test/b");
    std::vector<std::string> changed;
    {
        // The inner scope ends the first store's life before the second one opens the folder, so
        // the later reads cannot come from its memory.
        ThumbnailService store(dir / "support");
        const PagePictures pictures(store);
        auto connection = pictures.onChanged([&](const Url& url) { changed.push_back(url.absoluteString()); });
        EXPECT_EQ(pictures.picture(PagePictures::Kind::thumbnail, page), std::nullopt);
        store.saveThumbnail("thumb-of-a", page);
        store.saveHeroImage("hero-of-a", page);
        store.saveThumbnail("thumb-of-b", other);
        EXPECT_EQ(pictures.picture(PagePictures::Kind::thumbnail, page), "thumb-of-a");
        EXPECT_EQ(pictures.picture(PagePictures::Kind::hero, page), "hero-of-a");
        EXPECT_EQ(pictures.picture(PagePictures::Kind::hero, other), std::nullopt);
        // A change names the page but not the kind of picture, so page a appears twice: once for
        // its thumbnail, once for its hero image.
        EXPECT_EQ(changed, (std::vector<std::string>{page.absoluteString(), page.absoluteString(),
                                                     other.absoluteString()}));
        connection.disconnect();
        store.saveThumbnail("thumb-of-a-again", page);
        EXPECT_EQ(changed.size(), 3u) << "a disconnected slot hears nothing more";
        // Files are written in the background; without this wait the reopened store could look for
        // them too early.
        store.waitForBackgroundWork();
    }
    // A store over the same folder reads the pictures back from their files.
    ThumbnailService reopened(dir / "support");
    const PagePictures pictures(reopened);
    EXPECT_EQ(pictures.picture(PagePictures::Kind::thumbnail, page), "thumb-of-a-again");
    EXPECT_EQ(pictures.picture(PagePictures::Kind::hero, page), "hero-of-a");
}

TEST(PagePictures, TheSharedStoreIsTheOneInPlaceWhenTheHandleIsMadeAndLiveKeysAreTheStoresOwn) {
    test::TempDir dir;
    ThumbnailService store(dir / "support");
    ThumbnailService::setSharedForTesting(&store);
    // The handle keeps the store it was made with: the shared store is cleared on the next line,
    // yet the picture saved below is still found.
    const PagePictures pictures = PagePictures::ofSharedStore();
    ThumbnailService::setSharedForTesting(nullptr);
    const Uuid node = Uuid::random(), another = Uuid::random();
    const Url live = PagePictures::liveKey(node);
    EXPECT_EQ(live, ThumbnailService::liveCursorKey(node));
    EXPECT_NE(live, PagePictures::liveKey(another));
    store.saveThumbnail("live-frame", live);
    EXPECT_EQ(pictures.picture(PagePictures::Kind::thumbnail, live), "live-frame");
}

class SiteIconsTest : public test::MainSchedulerTest {};

TEST_F(SiteIconsTest, AResolvedSiteIsAnnouncedUnderTheNameTheViewsObserveAndItsIconRead) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        // One host has an icon and any other target gets 404, so a success and a failure run side
        // by side.
        if (request.target == "/icon.test.ico") response.body = kIconPng;
        else response.status = 404;
        return response;
    });
    platform::HttpClient client{"OmbrelTests/1"};
    // Sends each lookup to the local server, for example icon.test to /icon.test.ico, so no
    // outside host is contacted.
    FaviconCache cache(client, [&server](const std::string& host, int) {
        return Url::parse(server.url("/" + host + ".ico"));
    });
    std::vector<std::string> announced;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        SiteIcons::kUpdatedNotification,
        [&](const platform::Notification& note) { announced.push_back(note.userInfo.value("host", "")); });
    const SiteIcons icons(cache);
    icons.resolve("icon.test", 64);
    icons.resolve("none.test", 64);
    test::runMainUntil(scheduler, [&] { return announced.size() >= 2; });
    // Lets any further notification arrive, so that a host announced twice would fail the
    // comparison below.
    scheduler.runUntilIdle();
    // The two answers may come in either order.
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced, (std::vector<std::string>{"icon.test", "none.test"}));
    EXPECT_EQ(icons.icon("icon.test"), kIconPng);
    // A failed lookup is announced too, but leaves no icon to read.
    EXPECT_EQ(icons.icon("none.test"), std::nullopt);
    // Local files are never asked for.
    icons.resolve(SiteIcons::kFilesystemHost, 64);
    // Still one fetch for each of the two hosts; the third resolve added none.
    EXPECT_EQ(cache.fetchCount(), 2u);
}
