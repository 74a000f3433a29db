// Pictures of pages: the screenshot taken shortly after a load becomes the page's
// thumbnail only while the page is still the one on show, and the page on show
// refreshes the live tile of its site node.

#include "ProbeNavigationFixture.h"

#include "Services/ThumbnailService.h"
#include "Support/LogCapture.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class PageCapture : public ProbeNavigationTest {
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

TEST_F(PageCapture, AScreenshotAfterTheLoadBecomesTheThumbnailWhileThePageIsStillShown) {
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
        viewModel->webViewDidFinishLoad(view);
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
        } else {
            EXPECT_TRUE(log.contains("📸 Skipping screenshot - webview URL changed from news.example.com"));
        }
    }
}

TEST_F(PageCapture, ThePageOnShowRefreshesItsSiteNodesLiveTile) {
    const Url live = ThumbnailService::liveCursorKey(N.id);
    EXPECT_EQ(live.absoluteString(), "ombrel-live://" + N.id.toString());

    viewModel->captureActiveLiveThumbnail(view, 0.5);
    scheduler.advance(0.4);
    EXPECT_FALSE(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live));
    scheduler.advance(0.2);
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live), "screenshot of a");
    EXPECT_EQ(thumbnail("https://news.example.com/a"), "screenshot of a");
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::hero, live), "screenshot of a")
        << "without a hero image of its own the tile shows the screenshot";

    // With a hero image the tile takes it; a web view in the background refreshes nothing.
    thumbnails->saveHeroImage("hero of a", url("https://news.example.com/a"));
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("second screenshot");
    viewModel->captureActiveLiveThumbnail(view, 0.5);
    scheduler.advance(0.6);
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::hero, live), "hero of a");

    auto background = makeView("https://elsewhere.org/");
    background->nextSnapshot = std::make_shared<test::FakeWebViewImage>("background");
    viewModel->captureActiveLiveThumbnail(background, 0.5);
    scheduler.advance(0.6);
    EXPECT_FALSE(thumbnail("https://elsewhere.org/"));
}

TEST_F(PageCapture, AHeroImageIsLookedForTwiceAtMostAndNotAfterThePageWasLeft) {
    view->scriptResult = nullptr;  // the page puts no picture forward
    {
        test::LogCapture log;
        platform::spawn(viewModel->runLoadHeroTask(view, url("https://news.example.com/a")));
        scheduler.runUntilIdle();
        scheduler.advance(1.6);
        scheduler.runUntilIdle();
        EXPECT_TRUE(log.contains("📸 Hero image generation returned nil, retrying in 3s..."));
        EXPECT_EQ(log.count("📸 Hero image generation returned nil"), 1u) << "only the first try so far";
        scheduler.advance(3.1);
        scheduler.runUntilIdle();
        EXPECT_EQ(log.count("retrying in 3s"), 1u);
        scheduler.advance(10);
        scheduler.runUntilIdle();
        EXPECT_EQ(log.count("📸 Hero image generation returned nil"), 2u) << "no third try";
    }
    {
        test::LogCapture log;
        platform::spawn(viewModel->runLoadHeroTask(view, url("https://news.example.com/a")));
        view->setUrl(url("https://news.example.com/next"));
        scheduler.advance(1.6);
        scheduler.runUntilIdle();
        EXPECT_TRUE(log.contains("📸 Skipping hero image - webview URL changed from news.example.com"));
    }
    // A page that already has its hero image is not looked at again.
    thumbnails->saveHeroImage("kept", url("https://news.example.com/next"));
    test::LogCapture log;
    platform::spawn(viewModel->runLoadHeroTask(view, url("https://news.example.com/next")));
    scheduler.advance(5);
    scheduler.runUntilIdle();
    EXPECT_FALSE(log.contains("Hero image generation"));
}
