/*
 * Drives a launched browser view model with a fake web view and a hand-moved clock, to pin what
 * happens around a page once it is on show: the delayed check for a blank page, the forward arrow
 * after leaving for another site node, and the end of a hot restore's preview. Each test launches,
 * adds a site node and settles its page, then changes state and moves the clock. Outcomes are read
 * from the calls the fake view recorded and from the view model's own values.
 */
#include "BrowserViewModelFixture.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelPagePane : public BrowserViewModelTest {
protected:
    // The cast is unchecked, so it holds only while the active view is a FakeWebView; with no
    // active view it yields null, which showSettled passes on for the tests to assert.
    test::FakeWebView* active() { return static_cast<test::FakeWebView*>(registry->getActiveWebView().get()); }

    /// Shows the node's first page in a settled web view.
    test::FakeWebView* showSettled(const SiteNode& node) {
        viewModel->activation().activateExistingNode(node.pages[0].url, node, std::nullopt);
        auto* view = active();
        if (!view) return nullptr;
        view->finishLoad(node.pages[0].url);
        scheduler.runUntilIdle();
        // Wiped after the load has settled, so that a test compares just the loads and scripts
        // that follow the opening.
        view->loadedUrls.clear();
        view->evaluatedScripts.clear();
        return view;
    }

    static platform::BackForwardItem item(const char* url, std::uint64_t identity) {
        return {*Url::parse(url), "", identity};
    }
};

}  // namespace

// Opening a page checks, a moment later, that it drew something; the veil asks the view
// model what is on screen and whether a hot restore's still image stands in for it.
TEST_F(BrowserViewModelPagePane, OpeningAPageLeftBlankLoadsItAfreshUnlessSomethingCoversIt) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    const Url address = node.pages[0].url;
    auto* view = showSettled(node);
    ASSERT_TRUE(view);
    // With this script answer the check ends in a fresh load of the page.
    view->scriptResult = 1;
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/guide"}) << "opening the page checked it";

    // Finishes the reload, drops its record and schedules the next check by hand, so each round
    // starts from the same settled page.
    auto checkAgain = [&] {
        view->finishLoad(address);
        scheduler.runUntilIdle();
        view->loadedUrls.clear();
        vm.linkVeil().scheduleGhostBlankRecovery(registry->getActiveWebView(), address);
    };
    checkAgain();
    // Set after the check was scheduled: the load is still held back, so the state that counts is
    // the one when the delay runs out.
    vm.liveWebViews().isHotRestoring = true;
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    EXPECT_TRUE(view->loadedUrls.empty()) << "under hot restore";
    vm.liveWebViews().isHotRestoring = false;
    checkAgain();
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/guide"}) << "once the restore is over";

    checkAgain();
    vm.loader().loadURL("https://elsewhere.test/");  // a probe now covers the page
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    EXPECT_TRUE(view->loadedUrls.empty());
}

TEST_F(BrowserViewModelPagePane, TheForwardArrowSkipsAnItemLeftForAnotherSiteNodeUntilTheListMovesOn) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/p"});
    auto* view = showSettled(node);
    ASSERT_TRUE(view);
    const auto p = item("https://docs.test/p", 1), q = item("https://docs.test/q", 2), r = item("https://docs.test/r", 3),
               o = item("https://docs.test/o", 4);
    // At P with Q ahead: the user clicks away to another site node.
    view->setBackForwardList({o}, p, {q});
    // Recorded while Q is the item ahead; the refresh that follows recomputes whether the arrow is
    // enabled.
    vm.linkVeil().recordForwardClip(*view);
    vm.historyNavigator().refreshActiveWebViewNavState();
    EXPECT_FALSE(vm.historyNavigator().activeWebViewCanGoForward.get());
    // Called although the arrow is disabled, to show that the step itself is refused too.
    vm.historyNavigator().activeWebViewGoForward();
    EXPECT_EQ(view->goForwardCount, 0) << "the stale forward item is never stepped to";

    // Back at P with R ahead: forward steps inside the view's own list again.
    view->setBackForwardList({o}, p, {r});
    vm.historyNavigator().refreshActiveWebViewNavState();
    EXPECT_TRUE(vm.historyNavigator().activeWebViewCanGoForward.get());
    vm.historyNavigator().activeWebViewGoForward();
    EXPECT_EQ(view->goForwardCount, 1);
}

TEST_F(BrowserViewModelPagePane, ACommitLiftsTheVeilAndEndsTheRestorePreviewAMomentLater) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    auto* view = showSettled(node);
    ASSERT_TRUE(view);
    auto other = std::make_shared<test::FakeWebView>();

    vm.linkVeil().begin(true);
    vm.liveWebViews().previewScreenshot = std::string("png-1");
    vm.liveWebViews().isHotRestoring = true;
    vm.loader().webViewDidCommit(*other);
    EXPECT_FALSE(vm.linkVeil().isLinkNavigationLoading.get()) << "any commit lifts the veil";
    // Far longer than the hold tested below, so the preview's survival is not a matter of timing.
    scheduler.advance(1.0);
    EXPECT_TRUE(vm.liveWebViews().previewScreenshot.get()) << "another view's commit leaves the preview";

    vm.loader().webViewDidCommit(*view);
    // The two advances bracket the hold: still restoring at 0.3 s, over by 0.4 s.
    scheduler.advance(0.3);
    EXPECT_TRUE(vm.liveWebViews().isHotRestoring.get());
    scheduler.advance(0.1);
    EXPECT_FALSE(vm.liveWebViews().previewScreenshot.get());
    EXPECT_FALSE(vm.liveWebViews().isHotRestoring.get());

    // A newer preview shown during the hold is kept.
    vm.liveWebViews().previewScreenshot = std::string("png-2");
    vm.liveWebViews().isHotRestoring = true;
    vm.loader().webViewDidCommit(*view);
    // Replaces png-2 before the hold ends. At 0.5 s the delayed end has passed, yet both the
    // preview and the restoring flag stay.
    vm.liveWebViews().previewScreenshot = std::string("png-3");
    scheduler.advance(0.5);
    EXPECT_EQ(vm.liveWebViews().previewScreenshot.get(), std::optional<std::string>("png-3"));
    EXPECT_TRUE(vm.liveWebViews().isHotRestoring.get());
}
