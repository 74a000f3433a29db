#include "BrowserViewModelFixture.h"

#include "Database/PageRepository.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelLivePins : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) {
        const auto location = graph().findSiteNode(siteNodeId);
        return location->pages[index];
    }

    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) viewModel->pins().togglePagePinned(node.id, node.pages[index].id);
    }

    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(*database).findById(pageId);
    }
};

}  // namespace

TEST_F(BrowserViewModelLivePins, ClosedPagesAndTopicsAreNeverFlaggedOrWarmedAtStart) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    // A pinned page closed afterwards.
    pin(node, 1);
    graph().editBranch(branchIndexOf(node.id), [&](Branch& branch) { branch.siteNodes[0].pages[1].deletedAt = Date::now(); });

    vm.setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_EQ(registry->entryCount(), 0u);

    // A flagged pin of a topic closed since is not warmed at start.
    const SiteNode other = addSiteNode("Gone", {"https://gone.test/"});
    pin(other, 0);
    vm.setLoadOnStartup(true, other.pages[0].id, other.id, false);
    graph().closeBranch(graph().branches()[branchIndexOf(other.id)].id);
    vm.preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 0u);
}

TEST_F(BrowserViewModelLivePins, OnlyPinnedPagesJoinTheStartupSetAndClearingDropsTheStamp) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Flags", {"https://flags.test/a", "https://flags.test/b"});
    test::LogCapture log;
    vm.setLoadOnStartup(true, node.pages[0].id, node.id, true);
    EXPECT_TRUE(log.contains("is not pinned — ignoring"));
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt);

    pin(node, 0);
    vm.setLoadOnStartup(true, node.pages[0].id, node.id, true);
    const Page flagged = pageOf(node.id, 0);
    ASSERT_TRUE(flagged.loadOnStartupAt);
    ASSERT_TRUE(flagged.boundWebViewId) << "a newly flagged pin is warmed";
    EXPECT_EQ(fake(registry->getWebView(*flagged.boundWebViewId))->loadedUrls,
              std::vector<std::string>{"https://flags.test/a"});
    EXPECT_EQ(vm.currentDockOrderIds(), std::vector<Uuid>{node.pages[0].id});

    vm.reorderStartupTiles({node.pages[0].id});
    EXPECT_EQ(pageOf(node.id, 0).startupSortIndex, 0);
    vm.setLoadOnStartup(false, node.pages[0].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt || pageOf(node.id, 0).startupSortIndex);
    EXPECT_TRUE(pageOf(node.id, 0).pinnedAt);
    EXPECT_FALSE(storedPage(node.pages[0].id)->loadOnStartupAt);
}

TEST_F(BrowserViewModelLivePins, DroppingOnTheDockPinsFlagsAndPlacesThePage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Dock", {"https://dock.test/a", "https://dock.test/b", "https://dock.test/c"});
    pin(node, 0);
    pin(node, 1);
    vm.setLoadOnStartup(true, node.pages[0].id, node.id, false);
    scheduler.advance(1.0);
    vm.setLoadOnStartup(true, node.pages[1].id, node.id, false);
    ASSERT_EQ(vm.currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id}));

    vm.flagPageForStartup(node.pages[2].id, node.id, -3);
    EXPECT_TRUE(pageOf(node.id, 2).pinnedAt);
    EXPECT_EQ(vm.currentDockOrderIds(), (std::vector<Uuid>{node.pages[2].id, node.pages[0].id, node.pages[1].id}));
    const auto flaggedAt = pageOf(node.id, 2).loadOnStartupAt;
    vm.flagPageForStartup(node.pages[2].id, node.id, 99);
    EXPECT_EQ(vm.currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id, node.pages[2].id}));
    EXPECT_EQ(pageOf(node.id, 2).loadOnStartupAt, flaggedAt) << "moving a tile keeps its flag time";
}

TEST_F(BrowserViewModelLivePins, TheShownPageIsAddedToTheStartupSetOnce) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Shown", {"https://shown.test/a"});
    vm.currentSiteNode = *vm.findSiteNodeById(node.id);
    vm.activeLiveURL = *Url::parse("https://shown.test/new?utm_source=x");
    vm.activeLiveTitle = std::string("New page");
    const int ticks = vm.pins().pinCreatedTick.get();
    vm.flagCurrentPageForStartup();
    const SiteNode after = *vm.findSiteNodeById(node.id);
    ASSERT_EQ(after.pages.size(), 2u);
    EXPECT_EQ(after.pages[1].title, "New page");
    EXPECT_TRUE(after.pages[1].pinnedAt && after.pages[1].loadOnStartupAt);
    EXPECT_EQ(vm.pins().pinCreatedTick.get(), ticks + 1);
    EXPECT_EQ(registry->entryCount(), 0u) << "adding the shown page warms nothing";
    const auto flaggedAt = after.pages[1].loadOnStartupAt;
    vm.flagCurrentPageForStartup();
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), 2u);
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages[1].loadOnStartupAt, flaggedAt);
}

TEST_F(BrowserViewModelLivePins, OpeningALiveTileSwitchesToItsOwnWebView) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Tile", {"https://tile.test/"});
    pin(node, 0);
    vm.setLoadOnStartup(true, node.pages[0].id, node.id, false);
    auto view = bindNewView(node, 0, "https://tile.test/");
    vm.openStartupTile(node.pages[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
    EXPECT_EQ(fake(view)->loadedUrls.size(), 0u) << "nothing is loaded again";
}

TEST_F(BrowserViewModelLivePins, OpeningAColdTileNeverDestroysTheViewOnScreenOrARoamedPage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Cold", {"https://cold.test/a", "https://cold.test/b"});
    pin(node, 0);
    // The pin's web view roamed to the node's other page and is on screen.
    auto roamed = bindNewView(node, 0, "https://cold.test/b");
    registry->setWebViewActive(*roamed, WebViewRegistry::DisplacedWebViewDisposition::keep);
    ASSERT_FALSE(vm.pins().isLivePin(pageOf(node.id, 0)));

    vm.openStartupTile(node.pages[0].id);
    EXPECT_TRUE(registry->getWebViewId(*roamed)) << "the roamed web view is kept";
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, registry->getWebViewId(*roamed))
        << "it now belongs to the page it shows";
    const auto pinView = pageOf(node.id, 0).boundWebViewId;
    ASSERT_TRUE(pinView);
    EXPECT_NE(registry->getWebView(*pinView), roamed);
    EXPECT_EQ(registry->getActiveWebView(), registry->getWebView(*pinView));
}

TEST_F(BrowserViewModelLivePins, StartupPreloadWarmsEachFlaggedPinOnce) {
    auto& vm = launch();
    const SiteNode web = addSiteNode("Web", {"https://start.test/"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/notes/page.html"});
    for (const auto* node : {&web, &local}) {
        pin(*node, 0);
        vm.setLoadOnStartup(true, node->pages[0].id, node->id, false);
    }
    test::LogCapture log;
    vm.preloadStartupPins();
    EXPECT_EQ(registry->entryCount(), 0u) << "each pin loads on a later turn";
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.contains("🚀 StartupPreload: 2 pins (0 foreign-map)"));
    EXPECT_FALSE(log.contains("start.test")) << "no address in the start-up lines";
    const auto webView = registry->getWebView(*pageOf(web.id, 0).boundWebViewId);
    ASSERT_TRUE(webView);
    EXPECT_TRUE(registry->isBackgroundLoad(*webView));
    const auto fileView = registry->getWebView(*pageOf(local.id, 0).boundWebViewId);
    ASSERT_TRUE(fileView);
    EXPECT_EQ(fake(fileView)->loadedUrls, std::vector<std::string>{"file:///home/user/notes/page.html"})
        << "the file alone is loaded";
    EXPECT_EQ(registry->entryCount(), 2u);

    vm.preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 2u) << "a second preload makes no second web view";
}

TEST_F(BrowserViewModelLivePins, ASiteNodeDroppedOnTheDockAddsItsPageOnShowAtTheSlot) {
    auto& vm = launch();
    const SiteNode docked = addSiteNode("Docked", {"https://docked.test/"});
    pin(docked, 0);
    vm.setLoadOnStartup(true, docked.pages[0].id, docked.id, false);
    const SiteNode dropped = addSiteNode("Dropped", {"https://dropped.test/a", "https://dropped.test/b"});
    vm.setLastViewedPageId(dropped.pages[1].id, dropped.id);

    vm.flagSiteNodeForStartup(dropped.id, 0);
    EXPECT_TRUE(pageOf(dropped.id, 1).pinnedAt && pageOf(dropped.id, 1).loadOnStartupAt) << "its last viewed page";
    EXPECT_FALSE(pageOf(dropped.id, 0).pinnedAt);
    EXPECT_EQ(vm.currentDockOrderIds(), (std::vector<Uuid>{dropped.pages[1].id, docked.pages[0].id}));
    EXPECT_EQ(storedPage(dropped.pages[1].id)->startupSortIndex, 0) << "the order is written";

    // Its last viewed page closed: the first live page goes; a closed node adds nothing.
    const SiteNode closedPage = addSiteNode("Closed page", {"https://closed-page.test/a", "https://closed-page.test/b"});
    graph().editBranch(branchIndexOf(closedPage.id),
                       [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });
    vm.flagSiteNodeForStartup(closedPage.id, std::nullopt);
    EXPECT_FALSE(pageOf(closedPage.id, 0).pinnedAt);
    EXPECT_TRUE(pageOf(closedPage.id, 1).loadOnStartupAt);
    const SiteNode gone = addSiteNode("Gone", {"https://gone-node.test/"});
    graph().closeBranch(graph().branches()[branchIndexOf(gone.id)].id);
    const auto dockBefore = vm.currentDockOrderIds();
    vm.flagSiteNodeForStartup(gone.id, std::nullopt);
    for (const auto& branch : graph().branches())
        for (const auto& node : branch.siteNodes)
            if (node.id == gone.id) {
                EXPECT_FALSE(node.pages[0].pinnedAt || node.pages[0].loadOnStartupAt);
            }
    EXPECT_EQ(vm.currentDockOrderIds(), dockBefore);
}
