// Pictures of pages through the browser view model: a finished load of a bound page
// takes its screenshot, which becomes the page's thumbnail only while the page is still
// the one on show, and a call on screen refreshes its tiles from memory. The page
// capture's own tests are in Capture/.

#include "ProbeNavigationFixture.h"

#include "ViewModels/Capture/PageCapture.h"

#include "Services/ThumbnailService.h"
#include "Support/LogCapture.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Startup/StartupTiles.h"

#include <filesystem>

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class BrowserPageCapture : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        thumbnails = std::make_unique<ThumbnailService>(dir / "images");
        ThumbnailService::setSharedForTesting(thumbnails.get());
        N = node("https://news.example.com/a");
        addTopic("Reading", {N});
        view = makeView("https://news.example.com/a");
        graph().bindWebView(*pool->getWebViewId(*view), N.pages[0].id, N.id);
        pool->associateWebViewWithSiteNode(*view, N.id, url("https://news.example.com/a"));
        pool->setSourceSiteNode(*view, N.id);
        pool->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        view->scriptResult = "<html><title>A</title></html>";
        view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("screenshot of a");
    }
    void TearDown() override {
        ProbeNavigationTest::TearDown();
        thumbnails->waitForBackgroundWork();
        ThumbnailService::setSharedForTesting(nullptr);
        thumbnails.reset();
    }

    std::optional<std::string> thumbnail(const std::string& address) {
        return thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, url(address));
    }

    std::unique_ptr<ThumbnailService> thumbnails;
    SiteNode N;
    std::shared_ptr<test::FakeWebView> view;
};

}  // namespace

TEST_F(BrowserPageCapture, AScreenshotAfterTheLoadBecomesTheThumbnailWhileThePageIsStillShown) {
    const struct {
        const char* name;
        const char* shownAtCapture;  // what the web view shows when the screenshot is due
        bool captured;
    } cases[] = {
        {"same page", "https://news.example.com/a", true},
        {"an anchor on the page", "https://news.example.com/a#comments", true},
        {"followed a link meanwhile", "https://news.example.com/next", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnails = std::make_unique<ThumbnailService>(dir / c.name);
        ThumbnailService::setSharedForTesting(thumbnails.get());
        view->setUrl(url("https://news.example.com/a"));
        test::LogCapture log;
        viewModel->loader().webViewDidFinishLoad(view);
        scheduler.runUntilIdle();
        scheduler.advance(1.0);
        EXPECT_FALSE(thumbnail("https://news.example.com/a")) << "not before 1.5 s";
        view->setUrl(url(c.shownAtCapture));
        scheduler.advance(0.6);
        scheduler.runUntilIdle();
        EXPECT_EQ(thumbnail("https://news.example.com/a").has_value(), c.captured);
        if (c.captured) {
            EXPECT_EQ(*thumbnail("https://news.example.com/a"), "screenshot of a");
            thumbnails->waitForBackgroundWork();
            ThumbnailService reopened(dir / c.name);
            EXPECT_EQ(reopened.cachedImage(ThumbnailService::ImageType::thumbnail, url("https://news.example.com/a#x")),
                      "screenshot of a")
                << "kept on disk under the page's identity";
        }
    }
}

/// The files the picture store has written under its folder.
static std::size_t pictureFilesWritten(const std::filesystem::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file()) ++count;
    return count;
}

TEST_F(BrowserPageCapture, ACallOnScreenRefreshesItsTilesEveryEightSecondsAndNothingReachesTheDisk) {
    const Url call = url("https://meet.google.com/abc-defg-hij");
    const Url live = ThumbnailService::liveCursorKey(N.id);
    view->setUrl(call);
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("frame 1");
    viewModel->startupTiles().videoTile().update();
    ASSERT_TRUE(viewModel->startupTiles().videoTile().isRefreshing());
    scheduler.advance(7.5);
    EXPECT_FALSE(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, call)) << "not before 8 s";
    scheduler.advance(1.0);
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, call), "frame 1");
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live), "frame 1");
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("frame 2");
    scheduler.advance(8.0);
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live), "frame 2");
    // The call's own load-time captures keep to memory as well.
    viewModel->pageCapture().captureActiveLiveThumbnail(view, 0.5);
    scheduler.advance(0.6);
    thumbnails->waitForBackgroundWork();
    EXPECT_EQ(pictureFilesWritten(dir / "images"), 0u) << "a call's frames are never written";

    // The view leaves the call: the refresh ends; an ordinary page's picture is written.
    view->setUrl(url("https://news.example.com/a"));
    scheduler.advance(8.0);
    EXPECT_FALSE(viewModel->startupTiles().videoTile().isRefreshing());
    viewModel->startupTiles().videoTile().update();
    EXPECT_FALSE(viewModel->startupTiles().videoTile().isRefreshing()) << "an ordinary page is not refreshed";
    thumbnails->saveThumbnail("page picture", url("https://news.example.com/a"));
    thumbnails->waitForBackgroundWork();
    EXPECT_EQ(pictureFilesWritten(dir / "images"), 1u);
}
