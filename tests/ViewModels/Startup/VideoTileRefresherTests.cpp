// The tile of a live video page on its own: a real web view pool of fake web views, a
// picture store in a temporary folder and the manual clock.

#include "ViewModels/Startup/VideoTileRefresher.h"

#include "Platform/ManualScheduler.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Checks when the refresher snapshots the web view of a live call and under which keys the picture
// lands in the thumbnail store. Each test sets the fake view's address, calls update() and moves
// the manual clock, since the refresh runs on scheduled ticks. SetUp installs the scheduler and
// the store as the shared ones, then registers the view, ties it to its site node and makes it
// active. Members are built in declaration order, so the refresher, which holds on to the
// registry, comes after it.
class VideoTileRefresherTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        ThumbnailService::setSharedForTesting(&thumbnails);
        view = std::static_pointer_cast<test::FakeWebView>(engine.makeWebView({}));
        registry->registerWebView(view);
        registry->associateWebViewWithSiteNode(*view, siteNodeId, *Url::parse("https://meet.google.com/abc-defg-hij"));
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    void TearDown() override {
        // The refresher goes first, while its scheduler is still installed; pending picture work
        // then finishes before the shared store is withdrawn.
        refresher.reset();
        thumbnails.waitForBackgroundWork();
        ThumbnailService::setSharedForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }
    std::optional<std::string> tile(const Url& key) {
        return thumbnails.cachedImage(ThumbnailService::ImageType::thumbnail, key);
    }

    platform::ManualScheduler scheduler;
    test::TempDir dir;
    ThumbnailService thumbnails{dir / "images"};
    test::FakeWebViewPlatform engine;
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    std::unique_ptr<VideoTileRefresher> refresher = std::make_unique<VideoTileRefresher>(*registry);
    const Uuid siteNodeId = Uuid::random();
    std::shared_ptr<test::FakeWebView> view;
};

}  // namespace

TEST_F(VideoTileRefresherTest, ACallOnScreenRefreshesItsPageAndLiveTilesEveryEightSeconds) {
    const Url call = *Url::parse("https://meet.google.com/abc-defg-hij");
    const Url live = ThumbnailService::liveCursorKey(siteNodeId);
    view->setUrl(call);
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("frame 1");
    refresher->update();
    ASSERT_TRUE(refresher->isRefreshing());
    // The clock stands at 7.5 s here and at 8.5 s after the next step, so the first tick at 8 s
    // falls between the two checks.
    scheduler.advance(7.5);
    EXPECT_FALSE(tile(call)) << "not before 8 s";
    scheduler.advance(1.0);
    EXPECT_EQ(tile(call), "frame 1");
    EXPECT_EQ(tile(live), "frame 1");
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("frame 2");
    scheduler.advance(8.0);
    EXPECT_EQ(tile(live), "frame 2");

    // The view leaves the call: the refresh ends; an ordinary page is not refreshed.
    view->setUrl(*Url::parse("https://news.example.com/a"));
    // The address change alone does not stop the refresh; the next tick sees the ordinary page and
    // ends it.
    scheduler.advance(8.0);
    EXPECT_FALSE(refresher->isRefreshing());
    refresher->update();
    EXPECT_FALSE(refresher->isRefreshing()) << "an ordinary page is not refreshed";
}

TEST_F(VideoTileRefresherTest, TheRefreshEndsWhenTheCallLeavesTheScreenOrTheRefresherGoes) {
    view->setUrl(*Url::parse("https://meet.google.com/abc-defg-hij"));
    refresher->update();
    ASSERT_TRUE(refresher->isRefreshing());
    auto other = engine.makeWebView({});
    registry->registerWebView(other);
    registry->setWebViewActive(*other, WebViewRegistry::DisplacedWebViewDisposition::keep);
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("not taken");
    // No update() follows the switch, so the tick itself has to notice that the call's view is no
    // longer active, and it must do so before asking for a snapshot.
    scheduler.advance(8.0);
    EXPECT_FALSE(refresher->isRefreshing());
    EXPECT_EQ(view->snapshotRequests, 0);

    registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    refresher->update();
    ASSERT_TRUE(refresher->isRefreshing());
    refresher.reset();
    // A full period passes, enough for a tick left behind by the destroyed refresher to fire. The
    // request count runs over the whole test, so zero also covers the first half.
    scheduler.advance(8.0);
    EXPECT_EQ(view->snapshotRequests, 0) << "no refresh outlives the refresher";
}
