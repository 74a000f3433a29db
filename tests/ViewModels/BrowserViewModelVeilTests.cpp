#include "BrowserViewModelFixture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>
#include <fstream>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelPagePane : public BrowserViewModelTest {
protected:
    test::FakeWebView* active() { return static_cast<test::FakeWebView*>(registry->getActiveWebView().get()); }

    /// Shows the node's first page in a settled web view.
    test::FakeWebView* showSettled(const SiteNode& node) {
        viewModel->activation().activateExistingNode(node.pages[0].url, node, std::nullopt);
        auto* view = active();
        if (!view) return nullptr;
        view->finishLoad(node.pages[0].url);
        scheduler.runUntilIdle();
        view->loadedUrls.clear();
        view->evaluatedScripts.clear();
        return view;
    }

    static platform::BackForwardItem item(const char* url, std::uint64_t identity) {
        return {*Url::parse(url), "", identity};
    }
};

}  // namespace

TEST_F(BrowserViewModelPagePane, AFailedLoadOnScreenEndsTheLoadingIndicationAndTheVeil) {
    auto& vm = launch();
    vm.loader().loadURL("https://a.test/");
    ASSERT_TRUE(vm.isLoadingPage.get());
    vm.linkVeil().begin(false);
    auto other = std::make_shared<test::FakeWebView>();
    vm.loader().webViewDidFailLoad(*other);
    EXPECT_TRUE(vm.isLoadingPage.get()) << "a view that is not on screen";
    vm.loader().webViewDidFailLoad(*vm.probeWebView.get());
    EXPECT_FALSE(vm.isLoadingPage.get());
    EXPECT_FALSE(vm.linkVeil().isLinkNavigationLoading.get());
    EXPECT_FALSE(vm.loader().loadingStartTime().has_value());
}

// Opening a page checks, a moment later, that it drew something; the veil asks the view
// model what is on screen and whether a hot restore's still image stands in for it.
TEST_F(BrowserViewModelPagePane, OpeningAPageLeftBlankLoadsItAfreshUnlessSomethingCoversIt) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    const Url address = node.pages[0].url;
    auto* view = showSettled(node);
    ASSERT_TRUE(view);
    view->scriptResult = 1;
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/guide"}) << "opening the page checked it";

    auto checkAgain = [&] {
        view->finishLoad(address);
        scheduler.runUntilIdle();
        view->loadedUrls.clear();
        vm.linkVeil().scheduleGhostBlankRecovery(registry->getActiveWebView(), address);
    };
    checkAgain();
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

TEST_F(BrowserViewModelPagePane, ReloadAsksForThePagesWebAddressAndFallsBackToTheViewsOwnReload) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide", "https://docs.test/other"});
    auto* view = showSettled(node);
    ASSERT_TRUE(view);
    vm.loader().reloadCurrentPage();
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/guide"});
    EXPECT_EQ(view->reloadCount, 0) << "a fresh request, not the view's own reload";

    // A view showing a local file reloads the site node's last viewed page.
    view->loadedUrls.clear();
    view->finishLoad(*Url::parse("file:///tmp/left.html"));
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.loader().activePageReloadURL(*view)->absoluteString(), "https://docs.test/guide");

    // Hard reload of a web page goes past the cache in place.
    view->finishLoad(node.pages[0].url);
    vm.loader().hardReloadCurrentPage();
    EXPECT_EQ(view->reloadCount, 1);
    EXPECT_TRUE(vm.loader().isHardReloading(*view));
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
    vm.linkVeil().recordForwardClip(*view);
    vm.historyNavigator().refreshActiveWebViewNavState();
    EXPECT_FALSE(vm.historyNavigator().activeWebViewCanGoForward.get());
    vm.historyNavigator().activeWebViewGoForward();
    EXPECT_EQ(view->goForwardCount, 0) << "the stale forward item is never stepped to";

    // Back at P with R ahead: forward steps inside the view's own list again.
    view->setBackForwardList({o}, p, {r});
    vm.historyNavigator().refreshActiveWebViewNavState();
    EXPECT_TRUE(vm.historyNavigator().activeWebViewCanGoForward.get());
    vm.historyNavigator().activeWebViewGoForward();
    EXPECT_EQ(view->goForwardCount, 1);
}

TEST_F(BrowserViewModelPagePane, ASavedPageIsShownFromItsOwnBytes) {
    auto& vm = launch();
    const auto file = dir / "Saved-Page.MHTML";
    {
        std::ofstream out(file, std::ios::binary);
        out << "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\r\nbody";
    }
    const auto url = *Url::parse("file://" + file.string());
    EXPECT_EQ(PageLoader::readSavedPage(url).value_or(""), "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\r\nbody");
    EXPECT_FALSE(PageLoader::readSavedPage(*Url::parse("file://" + (dir / "missing.mhtml").string())));
    EXPECT_FALSE(PageLoader::readSavedPage(*Url::parse("https://a.test/page.mhtml")));

    vm.loader().loadURL(url.absoluteString());
    auto* probe = static_cast<test::FakeWebView*>(vm.probeWebView.get().get());
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->loadedData.size(), 1u);
    EXPECT_EQ(probe->loadedData[0].mimeType, "multipart/related");
    EXPECT_EQ(probe->loadedData[0].baseUrl, url.absoluteString());
    EXPECT_TRUE(probe->loadedUrls.empty());
}

// The main thread reads a saved page of a bounded size only; a larger archive is loaded
// by its address (the web process reads it).
TEST_F(BrowserViewModelPagePane, ASavedPageOverTheBoundIsLoadedByItsAddress) {
    struct Case {
        const char* name;
        std::uintmax_t bytes;
        bool readHere;
    };
    const Case cases[] = {
        {"at the bound", PageLoader::kMaxSavedPageBytes, true},
        {"one byte over", PageLoader::kMaxSavedPageBytes + 1, false},
        {"half a gigabyte", 512u * 1024u * 1024u, false},
    };
    auto& vm = launch();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / ("Big-" + std::to_string(index++) + ".mhtml");
        { std::ofstream create(file, std::ios::binary); }
        std::filesystem::resize_file(file, c.bytes);  // sparse: nothing written
        const auto url = *Url::parse("file://" + file.string());
        EXPECT_EQ(PageLoader::readSavedPage(url).has_value(), c.readHere);
        if (c.readHere) continue;
        vm.loader().loadURL(url.absoluteString());
        auto* probe = static_cast<test::FakeWebView*>(vm.probeWebView.get().get());
        ASSERT_TRUE(probe);
        EXPECT_TRUE(probe->loadedData.empty());
        ASSERT_FALSE(probe->loadedUrls.empty());
        EXPECT_EQ(probe->loadedUrls.back(), url.absoluteString());
    }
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
    scheduler.advance(1.0);
    EXPECT_TRUE(vm.liveWebViews().previewScreenshot.get()) << "another view's commit leaves the preview";

    vm.loader().webViewDidCommit(*view);
    scheduler.advance(0.3);
    EXPECT_TRUE(vm.liveWebViews().isHotRestoring.get());
    scheduler.advance(0.1);
    EXPECT_FALSE(vm.liveWebViews().previewScreenshot.get());
    EXPECT_FALSE(vm.liveWebViews().isHotRestoring.get());

    // A newer preview shown during the hold is kept.
    vm.liveWebViews().previewScreenshot = std::string("png-2");
    vm.liveWebViews().isHotRestoring = true;
    vm.loader().webViewDidCommit(*view);
    vm.liveWebViews().previewScreenshot = std::string("png-3");
    scheduler.advance(0.5);
    EXPECT_EQ(vm.liveWebViews().previewScreenshot.get(), std::optional<std::string>("png-3"));
    EXPECT_TRUE(vm.liveWebViews().isHotRestoring.get());
}
