#include "BrowserViewModelFixture.h"

#include "Database/PageRepository.h"
#include "ViewModels/Startup/StartupTiles.h"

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
        if (!pageOf(node.id, index).isPinned()) viewModel->togglePagePinned(node.id, node.pages[index].id);
    }

    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(*database).findById(pageId);
    }
};

}  // namespace

TEST_F(BrowserViewModelLivePins, LiveOnlyWhilePinnedAndItsOwnWebViewShowsThePage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Live", {"https://live.test/a", "https://live.test/b"});
    struct Case {
        const char* name;
        bool pinned;
        bool bound;
        bool viewDestroyed;
        std::optional<std::string> shown;
        bool live;
    };
    const std::vector<Case> cases = {
        {"unpinned with a view on the page", false, true, false, "https://live.test/a", false},
        {"pinned without a view", true, false, false, std::nullopt, false},
        {"pinned, its view destroyed", true, true, true, "https://live.test/a", false},
        {"pinned, its view has no address yet", true, true, false, std::nullopt, false},
        {"pinned, its view went to another page", true, true, false, "https://live.test/b", false},
        {"pinned, its view on the page", true, true, false, "https://live.test/a", true},
        {"pinned, the page with a fragment", true, true, false, "https://live.test/a#top", true},
    };
    for (const auto& c : cases) {
        Page page = pageOf(node.id, 0);
        page.pinnedAt = c.pinned ? std::optional<Date>(Date::now()) : std::nullopt;
        page.boundWebViewId.reset();
        if (c.bound) {
            auto view = engine->makeWebView({});
            page.boundWebViewId = registry->registerWebView(view);
            if (c.shown) fake(view)->finishLoad(*Url::parse(*c.shown));
            if (c.viewDestroyed) registry->destroyWebView(*page.boundWebViewId);
        }
        EXPECT_EQ(vm.isLivePin(page), c.live) << c.name;
    }
}

TEST_F(BrowserViewModelLivePins, UnpinningRemovesOnlyTheBackgroundViewAndKeepsThePage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Pins", {"https://pin.test/a", "https://pin.test/b"});
    const Uuid pageId = node.pages[1].id;
    const int ticks = vm.pinCreatedTick.get();
    vm.togglePagePinned(node.id, pageId);
    EXPECT_EQ(vm.pinCreatedTick.get(), ticks + 1);
    vm.startupTiles().setLoadOnStartup(true, pageId, node.id, false);
    vm.startupTiles().reorderStartupTiles({pageId});
    auto view = bindNewView(node, 1, "https://pin.test/b");
    ASSERT_TRUE(vm.isLivePin(pageOf(node.id, 1)));

    vm.togglePagePinned(node.id, pageId);
    const Page unpinned = pageOf(node.id, 1);
    EXPECT_FALSE(unpinned.pinnedAt || unpinned.loadOnStartupAt || unpinned.startupSortIndex || unpinned.pinSortIndex);
    EXPECT_FALSE(unpinned.deletedAt) << "unpinning never closes the page";
    EXPECT_FALSE(unpinned.boundWebViewId);
    EXPECT_EQ(registry->entryCount(), 0u) << "the pin's background web view goes";
    EXPECT_TRUE(vm.userUnpinnedPageIds.count(pageId));
    EXPECT_EQ(vm.pinCreatedTick.get(), ticks + 1);
    ASSERT_TRUE(vm.findSiteNodeById(node.id)) << "the site node stays";
    const auto stored = storedPage(pageId);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->pinnedAt || stored->loadOnStartupAt || stored->deletedAt);
}

TEST_F(BrowserViewModelLivePins, TheViewOnScreenSurvivesUnpinning) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Shown", {"https://shown.test/"});
    pin(node, 0);
    auto view = bindNewView(node, 0, "https://shown.test/");
    registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    vm.togglePagePinned(node.id, node.pages[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_TRUE(pageOf(node.id, 0).boundWebViewId);
}

TEST_F(BrowserViewModelLivePins, ClosedPagesAndTopicsAreNeverPinnedFlaggedOrWarmed) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    // A pinned page closed afterwards.
    pin(node, 1);
    graph().editBranch(branchIndexOf(node.id), [&](Branch& branch) { branch.siteNodes[0].pages[1].deletedAt = Date::now(); });
    graph().editBranch(branchIndexOf(node.id), [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });

    vm.togglePagePinned(node.id, node.pages[0].id);
    EXPECT_FALSE(pageOf(node.id, 0).pinnedAt);
    vm.startupTiles().setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 1).loadOnStartupAt);
    vm.loadPinAsLivePin(pageOf(node.id, 1));
    EXPECT_EQ(registry->entryCount(), 0u);

    // A flagged pin of a topic closed since is not warmed at start.
    const SiteNode other = addSiteNode("Gone", {"https://gone.test/"});
    pin(other, 0);
    vm.startupTiles().setLoadOnStartup(true, other.pages[0].id, other.id, false);
    graph().closeBranch(graph().branches()[branchIndexOf(other.id)].id);
    vm.startupTiles().preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 0u);
}

TEST_F(BrowserViewModelLivePins, OnlyPinnedPagesJoinTheStartupSetAndClearingDropsTheStamp) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Flags", {"https://flags.test/a", "https://flags.test/b"});
    test::LogCapture log;
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, true);
    EXPECT_TRUE(log.contains("is not pinned — ignoring"));
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt);

    pin(node, 0);
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, true);
    const Page flagged = pageOf(node.id, 0);
    ASSERT_TRUE(flagged.loadOnStartupAt);
    ASSERT_TRUE(flagged.boundWebViewId) << "a newly flagged pin is warmed";
    EXPECT_EQ(fake(registry->getWebView(*flagged.boundWebViewId))->loadedUrls,
              std::vector<std::string>{"https://flags.test/a"});
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), std::vector<Uuid>{node.pages[0].id});

    vm.startupTiles().reorderStartupTiles({node.pages[0].id});
    EXPECT_EQ(pageOf(node.id, 0).startupSortIndex, 0);
    vm.startupTiles().setLoadOnStartup(false, node.pages[0].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt || pageOf(node.id, 0).startupSortIndex);
    EXPECT_TRUE(pageOf(node.id, 0).pinnedAt);
    EXPECT_FALSE(storedPage(node.pages[0].id)->loadOnStartupAt);
}

TEST_F(BrowserViewModelLivePins, DroppingOnTheDockPinsFlagsAndPlacesThePage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Dock", {"https://dock.test/a", "https://dock.test/b", "https://dock.test/c"});
    pin(node, 0);
    pin(node, 1);
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, false);
    scheduler.advance(1.0);
    vm.startupTiles().setLoadOnStartup(true, node.pages[1].id, node.id, false);
    ASSERT_EQ(vm.startupTiles().currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id}));

    vm.startupTiles().flagPageForStartup(node.pages[2].id, node.id, -3);
    EXPECT_TRUE(pageOf(node.id, 2).pinnedAt);
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), (std::vector<Uuid>{node.pages[2].id, node.pages[0].id, node.pages[1].id}));
    const auto flaggedAt = pageOf(node.id, 2).loadOnStartupAt;
    vm.startupTiles().flagPageForStartup(node.pages[2].id, node.id, 99);
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id, node.pages[2].id}));
    EXPECT_EQ(pageOf(node.id, 2).loadOnStartupAt, flaggedAt) << "moving a tile keeps its flag time";
}

TEST_F(BrowserViewModelLivePins, TheShownPageIsAddedToTheStartupSetOnce) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Shown", {"https://shown.test/a"});
    vm.currentSiteNode = *vm.findSiteNodeById(node.id);
    vm.activeLiveURL = *Url::parse("https://shown.test/new?utm_source=x");
    vm.activeLiveTitle = std::string("New page");
    const int ticks = vm.pinCreatedTick.get();
    vm.startupTiles().flagCurrentPageForStartup();
    const SiteNode after = *vm.findSiteNodeById(node.id);
    ASSERT_EQ(after.pages.size(), 2u);
    EXPECT_EQ(after.pages[1].title, "New page");
    EXPECT_TRUE(after.pages[1].pinnedAt && after.pages[1].loadOnStartupAt);
    EXPECT_EQ(vm.pinCreatedTick.get(), ticks + 1);
    EXPECT_EQ(registry->entryCount(), 0u) << "adding the shown page warms nothing";
    const auto flaggedAt = after.pages[1].loadOnStartupAt;
    vm.startupTiles().flagCurrentPageForStartup();
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), 2u);
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages[1].loadOnStartupAt, flaggedAt);
}

TEST_F(BrowserViewModelLivePins, OpeningALiveTileSwitchesToItsOwnWebView) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Tile", {"https://tile.test/"});
    pin(node, 0);
    vm.startupTiles().setLoadOnStartup(true, node.pages[0].id, node.id, false);
    auto view = bindNewView(node, 0, "https://tile.test/");
    vm.startupTiles().openStartupTile(node.pages[0].id);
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
    ASSERT_FALSE(vm.isLivePin(pageOf(node.id, 0)));

    vm.startupTiles().openStartupTile(node.pages[0].id);
    EXPECT_TRUE(registry->getWebViewId(*roamed)) << "the roamed web view is kept";
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, registry->getWebViewId(*roamed))
        << "it now belongs to the page it shows";
    const auto pinView = pageOf(node.id, 0).boundWebViewId;
    ASSERT_TRUE(pinView);
    EXPECT_NE(registry->getWebView(*pinView), roamed);
    EXPECT_EQ(registry->getActiveWebView(), registry->getWebView(*pinView));
}

TEST_F(BrowserViewModelLivePins, APinWithoutItsViewNeverLoadsIntoAViewOfAnotherPage) {
    auto& vm = launch();
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode pinned = addSiteNode("Pinned", {"https://pinned.test/"});
    pin(pinned, 0);
    auto other = bindNewView(shown, 0, "https://shown.test/");
    registry->setWebViewActive(*other, WebViewRegistry::DisplacedWebViewDisposition::keep);
    Page closed = pageOf(pinned.id, 0);
    closed.id = Uuid::random();  // a pin no site node holds any more
    vm.activateLivePin(closed);
    EXPECT_TRUE(fake(other)->loadedUrls.empty());
    EXPECT_EQ(pageOf(shown.id, 0).boundWebViewId, registry->getWebViewId(*other));
}

TEST_F(BrowserViewModelLivePins, StartupPreloadWarmsEachFlaggedPinOnce) {
    auto& vm = launch();
    const SiteNode web = addSiteNode("Web", {"https://start.test/"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/notes/page.html"});
    for (const auto* node : {&web, &local}) {
        pin(*node, 0);
        vm.startupTiles().setLoadOnStartup(true, node->pages[0].id, node->id, false);
    }
    test::LogCapture log;
    vm.startupTiles().preloadStartupPins();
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

    vm.startupTiles().preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 2u) << "a second preload makes no second web view";
}

TEST_F(BrowserViewModelLivePins, ThePinButtonPinsOrUnpinsThePageOnScreenAndNeverClosesIt) {
    auto& vm = launch();
    struct Case {
        const char* name;
        std::optional<std::string> live;  // the address the web view on screen shows
        bool pinFirst = false;           // pin the first page beforehand
        bool pinSecond = false;          // pin the second page beforehand
        std::size_t pages;               // pages of the node afterwards
        bool firstPinned, secondPinned;
        int newPins;                     // pinCreatedTick's rise
    };
    const std::vector<Case> cases = {
        {"no live address: the last viewed page is pinned", std::nullopt, false, false, 2, true, false, 1},
        {"the last viewed page, pinned, is unpinned", std::nullopt, true, false, 2, false, false, 0},
        {"a separate pin of the node is unpinned, not closed", "https://btn.test/b#part", false, true, 2, false, false, 0},
        {"an unpinned page of the node is pinned, not added twice", "https://btn.test/b?utm_source=x", false, false, 2,
         false, true, 1},
        {"an address no page has becomes a new pin", "https://btn.test/new", false, false, 3, false, false, 1},
    };
    for (const auto& c : cases) {
        const SiteNode node = addSiteNode(c.name, {"https://btn.test/a", "https://btn.test/b"});
        if (c.pinFirst) pin(node, 0);
        if (c.pinSecond) pin(node, 1);
        vm.currentSiteNode = *vm.findSiteNodeById(node.id);
        vm.activeLiveURL = c.live ? Url::parse(*c.live) : std::optional<Url>();
        vm.activeLiveTitle = std::string("Shown title");
        const bool pinnedBefore = (c.pinFirst && !c.live) || c.pinSecond;
        EXPECT_EQ(vm.isActiveLivePinned(), pinnedBefore) << c.name;
        const int ticks = vm.pinCreatedTick.get();
        vm.toggleActiveLivePin();
        const SiteNode after = *vm.findSiteNodeById(node.id);
        ASSERT_EQ(after.pages.size(), c.pages) << c.name;
        for (const auto& page : after.pages) EXPECT_FALSE(page.deletedAt) << c.name << ": no page is closed";
        EXPECT_EQ(after.pages[0].isPinned(), c.firstPinned) << c.name;
        EXPECT_EQ(after.pages[1].isPinned(), c.secondPinned) << c.name;
        if (c.pages == 3) {
            EXPECT_TRUE(after.pages[2].isPinned()) << c.name;
            EXPECT_EQ(after.pages[2].title, "Shown title") << c.name;
            EXPECT_TRUE(storedPage(after.pages[2].id)) << c.name << ": the new pin is written at once";
        }
        EXPECT_EQ(vm.pinCreatedTick.get(), ticks + c.newPins) << c.name;
        EXPECT_NE(vm.isActiveLivePinned(), pinnedBefore) << c.name << ": the button turns";
    }
}

TEST_F(BrowserViewModelLivePins, APinClickReadEarlierLandsOnThePageOfTheClick) {
    auto& vm = launch();
    const SiteNode clicked = addSiteNode("Clicked", {"https://clicked.test/"});
    const SiteNode later = addSiteNode("Later", {"https://later.test/"});
    vm.currentSiteNode = *vm.findSiteNodeById(clicked.id);
    const auto target = vm.activePinTarget();
    ASSERT_TRUE(target);
    // The user moved on before the pin landed.
    vm.currentSiteNode = *vm.findSiteNodeById(later.id);
    vm.toggleActivePin(*target);
    EXPECT_TRUE(pageOf(clicked.id, 0).isPinned());
    EXPECT_FALSE(pageOf(later.id, 0).isPinned());
    EXPECT_FALSE(vm.isActiveLivePinned());
    vm.currentSiteNode = std::nullopt;
    EXPECT_FALSE(vm.activePinTarget()) << "no page on screen, nothing to pin";
}

TEST_F(BrowserViewModelLivePins, ASiteNodeDroppedOnTheDockAddsItsPageOnShowAtTheSlot) {
    auto& vm = launch();
    const SiteNode docked = addSiteNode("Docked", {"https://docked.test/"});
    pin(docked, 0);
    vm.startupTiles().setLoadOnStartup(true, docked.pages[0].id, docked.id, false);
    const SiteNode dropped = addSiteNode("Dropped", {"https://dropped.test/a", "https://dropped.test/b"});
    vm.setLastViewedPageId(dropped.pages[1].id, dropped.id);

    vm.startupTiles().flagSiteNodeForStartup(dropped.id, 0);
    EXPECT_TRUE(pageOf(dropped.id, 1).pinnedAt && pageOf(dropped.id, 1).loadOnStartupAt) << "its last viewed page";
    EXPECT_FALSE(pageOf(dropped.id, 0).pinnedAt);
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), (std::vector<Uuid>{dropped.pages[1].id, docked.pages[0].id}));
    EXPECT_EQ(storedPage(dropped.pages[1].id)->startupSortIndex, 0) << "the order is written";

    // Its last viewed page closed: the first live page goes; a closed node adds nothing.
    const SiteNode closedPage = addSiteNode("Closed page", {"https://closed-page.test/a", "https://closed-page.test/b"});
    graph().editBranch(branchIndexOf(closedPage.id),
                       [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });
    vm.startupTiles().flagSiteNodeForStartup(closedPage.id, std::nullopt);
    EXPECT_FALSE(pageOf(closedPage.id, 0).pinnedAt);
    EXPECT_TRUE(pageOf(closedPage.id, 1).loadOnStartupAt);
    const SiteNode gone = addSiteNode("Gone", {"https://gone-node.test/"});
    graph().closeBranch(graph().branches()[branchIndexOf(gone.id)].id);
    const auto dockBefore = vm.startupTiles().currentDockOrderIds();
    vm.startupTiles().flagSiteNodeForStartup(gone.id, std::nullopt);
    for (const auto& branch : graph().branches())
        for (const auto& node : branch.siteNodes)
            if (node.id == gone.id) {
                EXPECT_FALSE(node.pages[0].pinnedAt || node.pages[0].loadOnStartupAt);
            }
    EXPECT_EQ(vm.startupTiles().currentDockOrderIds(), dockBefore);
}

TEST_F(BrowserViewModelLivePins, ARoamedWebViewFreezesAsThePinOfThePageItShows) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Roam", {"https://roam.test/a", "https://roam.test/b", "https://roam.test/c"});
    struct Case {
        const char* name;
        std::size_t anchor;
        std::string shows;
        std::optional<std::size_t> expectedPage;  // none: a new pin
        bool newlyPinned;
    };
    // Before: b is pinned already, c was unpinned by the user.
    pin(node, 1);
    vm.userUnpinnedPageIds.insert(node.pages[2].id);
    const std::vector<Case> cases = {
        {"its anchor, unpinned", 0, "https://roam.test/a", 0, true},
        {"another page, pinned already", 0, "https://roam.test/b#top", 1, false},
        {"a page the user unpinned", 0, "https://roam.test/c", 2, false},
        {"an address of no page", 0, "https://roam.test/new", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto before = vm.findSiteNodeById(node.id)->pages.size();
        const auto view = bindNewView(node, c.anchor, c.shows);
        const auto frozen = vm.freezeWebViewAsLivePin(view, node.id);
        ASSERT_TRUE(frozen) << c.name;
        EXPECT_EQ(frozen->newlyPinned, c.newlyPinned) << c.name;
        const auto after = *vm.findSiteNodeById(node.id);
        const Uuid expected = c.expectedPage ? node.pages[*c.expectedPage].id : after.pages.back().id;
        EXPECT_EQ(frozen->pageId, expected) << c.name;
        EXPECT_EQ(after.pages.size(), before + (c.expectedPage ? 0 : 1)) << c.name;
        const auto page = pageOf(node.id, c.expectedPage.value_or(after.pages.size() - 1));
        EXPECT_EQ(page.boundWebViewId, registry->getWebViewId(*view)) << c.name << ": bound to the page it shows";
        EXPECT_EQ(page.isPinned(), c.name != std::string("a page the user unpinned")) << c.name;
    }
    // A web view that is not pooled, or a site node in no topic: nothing is done.
    EXPECT_FALSE(vm.freezeWebViewAsLivePin(engine->makeWebView({}), node.id));
    EXPECT_FALSE(vm.freezeWebViewAsLivePin(bindNewView(node, 0, "https://roam.test/a"), Uuid::random()));
}

TEST_F(BrowserViewModelLivePins, OpeningALivePinKeepsTheRoamedViewItReplacesAsThePinOfItsPage) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Switch", {"https://switch.test/a", "https://switch.test/b"});
    pin(node, 1);
    const auto live = bindNewView(node, 1, "https://switch.test/b");
    ASSERT_TRUE(vm.isLivePin(pageOf(node.id, 1)));
    // The view on screen belongs to page a but roamed to an address of no page.
    const auto roamed = bindNewView(node, 0, "https://switch.test/elsewhere");
    registry->setWebViewActive(*roamed, WebViewRegistry::DisplacedWebViewDisposition::keep);
    vm.currentSiteNode = *vm.findSiteNodeById(node.id);

    vm.activateLivePin(pageOf(node.id, 1));
    EXPECT_EQ(registry->getActiveWebView(), live) << "an instant switch";
    ASSERT_TRUE(registry->getWebViewId(*roamed)) << "the replaced view is kept";
    const auto after = *vm.findSiteNodeById(node.id);
    ASSERT_EQ(after.pages.size(), 3u) << "a pin for the page it roamed to";
    EXPECT_EQ(after.pages.back().url.absoluteString(), "https://switch.test/elsewhere");
    EXPECT_TRUE(after.pages.back().isPinned());
    EXPECT_EQ(after.pages.back().boundWebViewId, registry->getWebViewId(*roamed));
    EXPECT_TRUE(vm.isLivePin(after.pages.back()));
}
