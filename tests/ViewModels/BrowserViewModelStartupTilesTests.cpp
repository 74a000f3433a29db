// The startup tiles as the view model wires them: their flags reach its pins and the
// page on screen, a tile opens in its web views, the pins warm at start in real pool
// entries, and a call put on screen starts its tile's refresh.

#include "BrowserViewModelFixture.h"

#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelStartupTiles : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }
    // Reads the page from the graph each time, because a SiteNode held by a test is a copy and
    // does not show later pins, flags or bindings.
    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }
    void pin(const SiteNode& node, std::size_t index) {
        // The pin call is a toggle, so a page already pinned must be skipped or it would lose its
        // pin.
        if (!pageOf(node.id, index).isPinned()) viewModel->pins().togglePagePinned(node.id, node.pages[index].id);
    }
};

}  // namespace

TEST_F(BrowserViewModelStartupTiles, FlagsReachThePinsAndTheWarmedPinLoadsInAWebViewOfItsOwn) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Flags", {"https://flags.test/a", "https://flags.test/b"});
    int changes = 0;
    auto watch = vm.objectWillChange().connect([&] { ++changes; });
    // The page starts out unpinned: this one call has to both pin it and set its startup flag.
    vm.startupTiles().flagPageForStartup(node.pages[0].id, node.id, 0);
    const Page flagged = pageOf(node.id, 0);
    EXPECT_TRUE(flagged.pinnedAt && flagged.loadOnStartupAt);
    // Asserted rather than expected, as the next statement dereferences the id.
    ASSERT_TRUE(flagged.boundWebViewId) << "a newly flagged pin is warmed";
    EXPECT_EQ(fake(registry->getWebView(*flagged.boundWebViewId))->loadedUrls,
              std::vector<std::string>{"https://flags.test/a"});
    EXPECT_GT(changes, 0) << "the dock redraws";
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), std::vector<Uuid>{node.pages[0].id});

    // The page on screen: the live address and title make a new pin, the node on show follows.
    vm.currentSiteNode = *vm.findSiteNodeById(node.id);
    vm.activeLiveURL = *Url::parse("https://flags.test/new?utm_source=x");
    vm.activeLiveTitle = std::string("New page");
    // Taken before the call, so the later check sees exactly one new pin, whatever the earlier
    // flagging added.
    const int ticks = vm.pins().pinCreatedTick.get();
    vm.startupTiles().flagCurrentPageForStartup();
    // Looked up again because the node above is a copy with two pages; the new pin is the third,
    // at index 2.
    const SiteNode after = *vm.findSiteNodeById(node.id);
    ASSERT_EQ(after.pages.size(), 3u);
    EXPECT_EQ(after.pages[2].title, "New page");
    EXPECT_TRUE(after.pages[2].pinnedAt && after.pages[2].loadOnStartupAt);
    EXPECT_EQ(vm.pins().pinCreatedTick.get(), ticks + 1);
    ASSERT_TRUE(vm.currentSiteNode.get());
    // The node on show is a separate copy from the one in the graph, so it is checked on its own:
    // a change to the graph alone would leave it at two pages.
    ASSERT_EQ(vm.currentSiteNode.get()->pages.size(), 3u);
    EXPECT_TRUE(vm.currentSiteNode.get()->pages[2].loadOnStartupAt);
    // The handler refers to a local counter, while the view model belongs to the fixture and
    // outlives this function.
    watch.disconnect();
}

TEST_F(BrowserViewModelStartupTiles, OpeningALiveTileSwitchesToItsOwnWebView) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Tile", {"https://tile.test/"});
    pin(node, 0);
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, false);
    // Bound before the tile is opened, which makes the tile live: opening it should find this web
    // view and switch to it.
    auto view = bindNewView(node, 0, "https://tile.test/");
    vm.startupTiles().openStartupTile(node.pages[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
    EXPECT_EQ(fake(view)->loadedUrls.size(), 0u) << "nothing is loaded again";
}

TEST_F(BrowserViewModelStartupTiles, OpeningAColdTilePutsItsNewWebViewOnScreenAndItsNodeOnShow) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Cold", {"https://cold.test/"});
    pin(node, 0);
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, false);
    vm.startupTiles().openStartupTile(node.pages[0].id);
    // The binding is made by the opening, so it is read from the graph and not from the older copy
    // of the node.
    const auto bound = pageOf(node.id, 0).boundWebViewId;
    ASSERT_TRUE(bound);
    const auto view = registry->getWebView(*bound);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(fake(view)->loadedUrls, std::vector<std::string>{"https://cold.test/"});
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
    // The fake web view was never told to finish its load, so the page still counts as loading.
    EXPECT_TRUE(vm.isLoadingPage.get()) << "the page pane shows it loading";
}

TEST_F(BrowserViewModelStartupTiles, StartupPreloadWarmsEachFlaggedPinOnce) {
    auto& vm = launch();
    const SiteNode web = addSiteNode("Web", {"https://start.test/"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/notes/page.html"});
    for (const auto* node : {&web, &local}) {
        pin(*node, 0);
        // Flagging through this call warms nothing by itself: the registry is still empty when it
        // is checked below, unlike after flagPageForStartup.
        vm.startupTiles().setLoadOnStartup(true, node->pages[0].id, node->id, false);
    }
    // Capturing starts before the preload, so that lines logged by the call itself are checked as
    // well as those of later turns.
    test::LogCapture log;
    vm.startupTiles().preloadStartupPins();
    EXPECT_EQ(registry->entryCount(), 0u) << "each pin loads on a later turn";
    scheduler.runUntilIdle();
    EXPECT_FALSE(log.contains("start.test")) << "no address in the start-up lines";
    const auto webView = registry->getWebView(*pageOf(web.id, 0).boundWebViewId);
    ASSERT_TRUE(webView);
    // A warmed pin is marked as a background load, which sets it apart from a page the user
    // opened.
    EXPECT_TRUE(registry->isBackgroundLoad(*webView));
    const auto fileView = registry->getWebView(*pageOf(local.id, 0).boundWebViewId);
    ASSERT_TRUE(fileView);
    // The whole list is compared, so a second load of any kind in this web view would fail the
    // test.
    EXPECT_EQ(fake(fileView)->loadedUrls, std::vector<std::string>{"file:///home/user/notes/page.html"})
        << "the file alone is loaded";
    EXPECT_EQ(registry->entryCount(), 2u);

    // Both pins are bound by now, so the count has to stay at two; warming them afresh would make
    // it four.
    vm.startupTiles().preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 2u) << "a second preload makes no second web view";
}

TEST_F(BrowserViewModelStartupTiles, ACallPutOnScreenStartsItsTilesRefresh) {
    auto& vm = launch();
    std::vector<platform::WebViewPtr> views;
    // The order matters: the web view is registered and has its address before it becomes active,
    // so the switch already sees which page it shows. Running the scheduler then lets the work
    // queued by the switch finish before the test looks.
    const auto putOnScreen = [&](const std::string& address) {
        views.push_back(engine->makeWebView({}));
        registry->registerWebView(views.back());
        fake(views.back())->finishLoad(*Url::parse(address));
        registry->setWebViewActive(*views.back(), WebViewRegistry::DisplacedWebViewDisposition::keep);
        scheduler.runUntilIdle();
    };
    putOnScreen("https://meet.google.com/abc-defg-hij");
    EXPECT_TRUE(vm.startupTiles().videoTile().isRefreshing());
    // The call's web view is displaced but kept, so the refresh has to end because another page is
    // on screen, not because the call's web view is gone.
    putOnScreen("https://news.example.com/");
    EXPECT_FALSE(vm.startupTiles().videoTile().isRefreshing());
}
