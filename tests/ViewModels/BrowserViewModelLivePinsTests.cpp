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
