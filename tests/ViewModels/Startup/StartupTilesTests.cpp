// The startup tiles over the real parts below them, as the browser view model assembles
// them (the graph on a migrated database in a temporary folder, the pool of fake web
// views, the loads, the live web views, the opening of pages, the maps and the pins) on
// the manual clock: what joins the startup set, the dock's order, what opening a tile
// puts on screen and what is warmed at start, in which map's session.

#include "ViewModels/Startup/StartupTiles.h"

#include "Database/MapRepository.h"
#include "Database/PageRepository.h"
#include "Models/SiteNodeLookups.h"
#include "Support/LogCapture.h"
#include "ViewModels/BrowserViewModelFixture.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::FakeWebView;

namespace {

/// The default map and "Other" (a store id each), the default map on show.
class StartupTilesTest : public test::BrowserViewModelTest {
protected:
    // The second map is inserted between two launches, while no view model is alive, so the view
    // model under test starts with both maps in the database. The tiles pointer and the change
    // counter are set up only after the last launch.
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        viewModel.reset();
        Map other;
        other.name = "Other";
        // A store id of its own lets a test tell from a web view's data store which map's session
        // it was made in.
        other.dataStoreId = Uuid::random();
        otherMapId = db::MapRepository(*database).insert(other);
        launch();
        graph().switchToMap(Map::kDefaultMapId);
        scheduler.runUntilIdle();
        tiles = &viewModel->startupTiles();
        // Connected after the scheduler has settled, so the changes made by starting up are not
        // counted.
        watch = viewModel->objectWillChange().connect([this] { ++changes; });
    }
    void TearDown() override {
        // The slot captures this fixture, so it is cut before the base teardown takes the view
        // model apart.
        watch.disconnect();
        BrowserViewModelTest::TearDown();
    }

    /// A live topic of `mapId` holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls, std::int64_t mapId = 1) {
        // Returns the node as it was when added. Its ids stay valid, but pins, flags and bindings
        // made later have to be read through pageOf().
        std::vector<Page> pages;
        for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
        SiteNode node(pages);
        // The first page counts as the last viewed one, so the address list must not be empty.
        // Some tests change this afterwards.
        node.lastViewedPageId = pages.front().id;
        Branch branch(topic, mapId, 0, 0.0);
        branch.siteNodes = {node};
        graph().editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
        return node;
    }
    // Gives a copy of the page as the graph has it now. The lookup is dereferenced unchecked, so
    // the node has to be one the graph can still find.
    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }
    // The call underneath is a toggle, so without this check a second pin() would unpin the page.
    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) viewModel->pins().togglePagePinned(node.id, node.pages[index].id);
    }
    // Pins first, because an unpinned page is refused. The last argument is false so that no web
    // view is warmed, which keeps the registry counts in the tests predictable.
    void pinAndFlag(const SiteNode& node, std::size_t index) {
        pin(node, index);
        tiles->setLoadOnStartup(true, node.pages[index].id, node.id, false);
    }
    // Finds the topic that holds the node and changes the page inside one graph edit. The node
    // must belong to a topic, as the branch is dereferenced; an unknown page id changes nothing.
    void editPage(const Uuid& siteNodeId, const Uuid& pageId, const std::function<void(Page&)>& edit) {
        const auto branch = site_node_lookups::findBranchContaining(graph(), siteNodeId);
        graph().editBranch(*graph().branchIndex(branch->id), [&](Branch& topic) {
            for (auto& node : topic.siteNodes)
                if (node.id == siteNodeId)
                    for (auto& page : node.pages)
                        if (page.id == pageId) edit(page);
        });
    }
    // Marks the page as deleted but leaves it in the list, so the indexes of the other pages do
    // not shift.
    void closePage(const SiteNode& node, std::size_t index) {
        editPage(node.id, node.pages[index].id, [](Page& page) { page.deletedAt = Date::now(); });
    }
    // Calls persist() before reading, then takes the page from the database, so it checks what was
    // saved and not what the graph holds in memory.
    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(*database).findById(pageId);
    }
    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing `shown` (a live pin when it shows the page).
    std::shared_ptr<FakeWebView> bindView(const SiteNode& node, std::size_t index, const std::string& shown) {
        return std::static_pointer_cast<FakeWebView>(bindNewView(node, index, shown));
    }
    /// The web view bound to the page, if any.
    std::shared_ptr<FakeWebView> boundView(const Uuid& siteNodeId, std::size_t index) {
        // Null both when the page has no binding and when the bound id is no longer in the
        // registry.
        const auto id = pageOf(siteNodeId, index).boundWebViewId;
        return id ? std::static_pointer_cast<FakeWebView>(registry->getWebView(*id)) : nullptr;
    }
    std::optional<Uuid> storeIdOf(std::int64_t mapId) { return db::MapRepository(*database).findById(mapId)->dataStoreId; }

    test::LogCapture log;
    // Borrowed from the view model, so it must not outlive it.
    StartupTiles* tiles = nullptr;
    std::int64_t otherMapId = 0;
    int changes = 0;
    sigc::connection watch;
};

}  // namespace

// Follows one node through the whole life of the flag: refused while unpinned, set and warmed once
// pinned, set without warming when already live, and cleared together with its place in the dock.
TEST_F(StartupTilesTest, OnlyPinnedPagesJoinTheStartupSetAndClearingDropsTheStamp) {
    const SiteNode node = addSiteNode("Flags", {"https://flags.test/a", "https://flags.test/b"});
    const int unchanged = changes;
    tiles->setLoadOnStartup(true, node.pages[0].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt);
    EXPECT_EQ(changes, unchanged) << "an unpinned page is refused without a change";

    pin(node, 0);
    // The node on show is a separate copy from the one in the graph. It is set here so the test
    // can see that flagging updates both.
    viewModel->currentSiteNode = *graph().findSiteNode(node.id);
    const int before = changes;
    tiles->setLoadOnStartup(true, node.pages[0].id, node.id, true);
    const Page flagged = pageOf(node.id, 0);
    ASSERT_TRUE(flagged.loadOnStartupAt);
    ASSERT_TRUE(boundView(node.id, 0)) << "a newly flagged pin is warmed";
    EXPECT_EQ(boundView(node.id, 0)->loadedUrls, std::vector<std::string>{"https://flags.test/a"});
    EXPECT_EQ(viewModel->currentSiteNode.get()->pages[0].loadOnStartupAt, flagged.loadOnStartupAt)
        << "the node on show follows";
    EXPECT_GT(changes, before);
    EXPECT_TRUE(storedPage(node.pages[0].id)->loadOnStartupAt) << "written at once";
    EXPECT_EQ(tiles->currentDockOrderIds(), std::vector<Uuid>{node.pages[0].id});

    // A pin that is live already is not warmed again.
    pin(node, 1);
    const auto live = bindView(node, 1, "https://flags.test/b");
    // Taken after the live view is bound, so an equal count later means that neither flagging nor
    // clearing made another view.
    const auto entries = registry->entryCount();
    tiles->setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_TRUE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_EQ(boundView(node.id, 1), live);
    EXPECT_EQ(registry->entryCount(), entries);

    // The list names only one of the two flagged pages, and that page gets index 0. It gives the
    // clearing below a sort index to drop along with the flag.
    tiles->reorderStartupTiles({node.pages[0].id});
    EXPECT_EQ(pageOf(node.id, 0).startupSortIndex, 0);
    tiles->setLoadOnStartup(false, node.pages[0].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt || pageOf(node.id, 0).startupSortIndex);
    // Leaving the startup set does not unpin the page.
    EXPECT_TRUE(pageOf(node.id, 0).pinnedAt);
    EXPECT_FALSE(storedPage(node.pages[0].id)->loadOnStartupAt);
    EXPECT_EQ(registry->entryCount(), entries) << "clearing warms nothing";
}

TEST_F(StartupTilesTest, ClosedPagesAndPagesOfClosedTopicsNeverJoinOrWarm) {
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    // Pinned before it is closed, so the refusal below can only come from the closing and not from
    // a missing pin.
    pin(node, 1);
    closePage(node, 1);
    tiles->setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_EQ(registry->entryCount(), 0u);

    // A flagged pin of a topic closed since is not warmed at start.
    const SiteNode other = addSiteNode("Gone", {"https://gone.test/"});
    // The flag is set while the topic is still open and stays in the data after it closes. The
    // warming at start therefore has to check the topic as well as the flag.
    pinAndFlag(other, 0);
    graph().closeBranch(site_node_lookups::findBranchContaining(graph(), other.id)->id);
    tiles->setLoadOnStartup(true, other.pages[0].id, other.id, true);
    tiles->preloadStartupPins();
    // Warming happens on later turns, so the count of zero means something only once they have all
    // run.
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 0u) << "no web view warms";
}

TEST_F(StartupTilesTest, DroppingOnTheDockPinsFlagsAndPlacesThePage) {
    const SiteNode node = addSiteNode("Dock", {"https://dock.test/a", "https://dock.test/b", "https://dock.test/c"});
    pinAndFlag(node, 0);
    pinAndFlag(node, 1);
    ASSERT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id}));

    // A slot below zero is taken as the front, so the order a, b becomes c, a, b. The page was
    // neither pinned nor flagged before, and this one call does both.
    tiles->flagPageForStartup(node.pages[2].id, node.id, -3);
    EXPECT_TRUE(pageOf(node.id, 2).pinnedAt);
    ASSERT_TRUE(boundView(node.id, 2)) << "a page dropped on the dock is warmed";
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[2].id, node.pages[0].id, node.pages[1].id}));
    EXPECT_EQ(storedPage(node.pages[2].id)->startupSortIndex, 0) << "the order is written";
    const auto flaggedAt = pageOf(node.id, 2).loadOnStartupAt;
    const auto pinnedAt = pageOf(node.id, 2).pinnedAt;
    // A slot past the end is taken as the end. The page is lifted out and placed last, which turns
    // c, a, b into a, b, c.
    tiles->flagPageForStartup(node.pages[2].id, node.id, 99);
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id, node.pages[2].id}));
    EXPECT_EQ(pageOf(node.id, 2).loadOnStartupAt, flaggedAt) << "moving a tile keeps its flag time";
    EXPECT_EQ(pageOf(node.id, 2).pinnedAt, pinnedAt) << "a pinned page is not pinned again";

    // A closed page, or a site node in no topic, adds nothing.
    closePage(node, 0);
    const auto before = tiles->currentDockOrderIds();
    tiles->flagPageForStartup(node.pages[0].id, node.id, 0);
    // The page exists and is flagged, but the node id is random. Both ids have to match for the
    // call to have an effect.
    tiles->flagPageForStartup(node.pages[1].id, Uuid::random(), 0);
    EXPECT_EQ(tiles->currentDockOrderIds(), before);
}

// Decides from the live address whether the page on screen is a known pin or needs a new one, then
// repeats the call to show that it adds nothing twice.
TEST_F(StartupTilesTest, ThePageOnScreenJoinsTheStartupSetOnceWithoutWarming) {
    struct Case {
        const char* name;
        std::optional<std::string> live;  // the address the web view on screen shows
        bool pinFirst;                    // the first (last viewed) page is pinned already
        std::size_t flaggedPage;          // the page flagged afterwards
        int newPins;                      // pins made as new pages
    };
    // With no live address, the last viewed page itself is pinned. With one, only a pinned page at
    // that address is reused, and "#top" does not make it a different address. Otherwise a third
    // page is added at index 2, even if an unpinned page already has the address.
    const Case cases[] = {
        {"a new address becomes a new pin", "https://shown.test/new?utm_source=x", false, 2, 1},
        {"the last viewed page is pinned", std::nullopt, false, 0, 0},
        {"a pinned page at the live address", "https://shown.test/a#top", true, 0, 0},
        {"an unpinned page at the live address is a new pin", "https://shown.test/b", false, 2, 1},
    };
    for (const auto& c : cases) {
        const SiteNode node = addSiteNode(c.name, {"https://shown.test/a", "https://shown.test/b"});
        if (c.pinFirst) pin(node, 0);
        // Empty unless the case pins the first page, and compared later only for such a case.
        const auto pinnedBefore = pageOf(node.id, 0).pinnedAt;
        viewModel->currentSiteNode = *graph().findSiteNode(node.id);
        viewModel->activeLiveURL = c.live ? Url::parse(*c.live) : std::nullopt;
        viewModel->activeLiveTitle = std::string("New page");
        const auto entries = registry->entryCount();
        // The tick only ever matters as a difference here, since earlier cases in the loop have
        // already moved it.
        const int ticks = viewModel->pins().pinCreatedTick.get();
        tiles->flagCurrentPageForStartup();
        const SiteNode after = *graph().findSiteNode(node.id);
        // Stops the test before the index below is used, because page 2 exists only when a new pin
        // was made.
        ASSERT_EQ(after.pages.size(), c.newPins ? 3u : 2u) << c.name;
        const Page& flagged = after.pages[c.flaggedPage];
        EXPECT_TRUE(flagged.pinnedAt && flagged.loadOnStartupAt) << c.name;
        if (c.newPins) {
            EXPECT_EQ(flagged.title, "New page") << c.name;
            EXPECT_EQ(viewModel->pins().pinCreatedTick.get(), ticks + 1) << c.name << ": the new pin is told";
        }
        if (c.pinFirst) {
            EXPECT_EQ(after.pages[0].pinnedAt, pinnedBefore) << c.name << ": not pinned again";
        }
        EXPECT_EQ(registry->entryCount(), entries) << c.name << ": adding the shown page warms nothing";

        // Again: nothing more is added or flagged anew.
        viewModel->currentSiteNode = after;
        tiles->flagCurrentPageForStartup();
        EXPECT_EQ(graph().findSiteNode(node.id)->pages.size(), after.pages.size()) << c.name;
        EXPECT_EQ(graph().findSiteNode(node.id)->pages[c.flaggedPage].loadOnStartupAt, flagged.loadOnStartupAt)
            << c.name;
    }
    viewModel->currentSiteNode = std::nullopt;
    const auto dock = tiles->currentDockOrderIds();
    tiles->flagCurrentPageForStartup();
    EXPECT_EQ(tiles->currentDockOrderIds(), dock) << "nothing on screen, nothing flagged";
}

TEST_F(StartupTilesTest, ASiteNodeDroppedOnTheDockAddsItsPageOnShowAtTheSlot) {
    const SiteNode docked = addSiteNode("Docked", {"https://docked.test/"});
    pinAndFlag(docked, 0);
    SiteNode dropped = addSiteNode("Dropped", {"https://dropped.test/a", "https://dropped.test/b"});
    // The topic was made with a single node, so index 0 is the dropped one. Making its second page
    // the last viewed one separates "last viewed" from "first".
    graph().editBranch(*graph().branchIndex(site_node_lookups::findBranchContaining(graph(), dropped.id)->id),
                       [&](Branch& branch) { branch.siteNodes[0].lastViewedPageId = dropped.pages[1].id; });

    // Slot 0 is in front of the tile already there, so the dropped page comes before the docked
    // one.
    tiles->flagSiteNodeForStartup(dropped.id, 0);
    EXPECT_TRUE(pageOf(dropped.id, 1).pinnedAt && pageOf(dropped.id, 1).loadOnStartupAt) << "its last viewed page";
    EXPECT_FALSE(pageOf(dropped.id, 0).pinnedAt);
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{dropped.pages[1].id, docked.pages[0].id}));
    EXPECT_EQ(storedPage(dropped.pages[1].id)->startupSortIndex, 0) << "the order is written";

    // Its last viewed page closed: the first live page goes; a closed node adds nothing.
    const SiteNode closedPage = addSiteNode("Closed page", {"https://closed-page.test/a", "https://closed-page.test/b"});
    closePage(closedPage, 0);
    // The closed first page is also the last viewed one, so the choice moves on to the second. No
    // slot is given this time.
    tiles->flagSiteNodeForStartup(closedPage.id, std::nullopt);
    EXPECT_FALSE(pageOf(closedPage.id, 0).pinnedAt);
    EXPECT_TRUE(pageOf(closedPage.id, 1).loadOnStartupAt);
    const SiteNode gone = addSiteNode("Gone", {"https://gone-node.test/"});
    graph().closeBranch(site_node_lookups::findBranchContaining(graph(), gone.id)->id);
    const auto dockBefore = tiles->currentDockOrderIds();
    tiles->flagSiteNodeForStartup(gone.id, std::nullopt);
    // Walks the branches directly instead of using pageOf(), which dereferences a lookup that may
    // not find a node in a closed topic.
    for (const auto& branch : graph().branches())
        for (const auto& node : branch.siteNodes)
            if (node.id == gone.id) {
                EXPECT_FALSE(node.pages[0].pinnedAt || node.pages[0].loadOnStartupAt);
            }
    EXPECT_EQ(tiles->currentDockOrderIds(), dockBefore);
}

TEST_F(StartupTilesTest, OpeningATileShowsItsLiveWebViewOrLoadsItInAViewOfItsOwn) {
    // A live pin: its own web view goes on screen, nothing is loaded.
    const SiteNode live = addSiteNode("Live", {"https://live.test/"});
    pinAndFlag(live, 0);
    // Bound and showing the pin's own address, which is what makes the pin live. It is not on
    // screen until the tile is opened.
    const auto own = bindView(live, 0, "https://live.test/");
    tiles->openStartupTile(live.pages[0].id);
    EXPECT_EQ(registry->getActiveWebView(), own);
    EXPECT_TRUE(own->loadedUrls.empty()) << "nothing is loaded again";
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, live.id);

    // A cold pin: a web view of its own loads it and is shown.
    const SiteNode cold = addSiteNode("Cold", {"https://cold.test/"});
    pinAndFlag(cold, 0);
    tiles->openStartupTile(cold.pages[0].id);
    const auto coldView = boundView(cold.id, 0);
    ASSERT_TRUE(coldView);
    // A single entry means the address was loaded once, in a view that did not exist before the
    // tile was opened.
    EXPECT_EQ(coldView->loadedUrls, std::vector<std::string>{"https://cold.test/"});
    EXPECT_EQ(registry->getActiveWebView(), coldView);
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, cold.id);

    // A view bound to the pin that shows no page (no address) is let go of. The pin gets
    // a web view of its own.
    for (const bool onScreen : {false, true}) {
        const SiteNode blank = addSiteNode("Blank", {"https://blank.test/"});
        pinAndFlag(blank, 0);
        // Made without an address and bound by hand: the page has a web view id, yet nothing that
        // could be shown. A check for the binding alone would take this pin for a live one.
        auto stale = std::static_pointer_cast<FakeWebView>(engine->makeWebView({}));
        const Uuid staleId = registry->registerWebView(stale);
        graph().bindWebView(staleId, blank.pages[0].id, blank.id);
        if (onScreen) registry->setWebViewActive(*stale, WebViewRegistry::DisplacedWebViewDisposition::keep);
        tiles->openStartupTile(blank.pages[0].id);
        // Off screen the tiles let it go at once; on screen it stays until the pin's own
        // view takes its place (then the switch disposes of it as of any view it displaces).
        if (!onScreen) {
            EXPECT_FALSE(registry->getWebView(staleId));
        }
        // Holds in both rounds: whatever becomes of the old view, the pin is no longer bound to
        // it.
        EXPECT_NE(pageOf(blank.id, 0).boundWebViewId, staleId);
        const auto fresh = boundView(blank.id, 0);
        ASSERT_TRUE(fresh) << onScreen;
        EXPECT_EQ(registry->getActiveWebView(), fresh) << onScreen;
    }
}

TEST_F(StartupTilesTest, OpeningAColdTileNeverDestroysTheViewOnScreenOrARoamedPage) {
    const SiteNode node = addSiteNode("Cold", {"https://cold.test/a", "https://cold.test/b"});
    pin(node, 0);
    // The pin's web view roamed to the node's other page and is on screen.
    auto roamed = bindView(node, 0, "https://cold.test/b");
    registry->setWebViewActive(*roamed, WebViewRegistry::DisplacedWebViewDisposition::keep);

    // Loading the pin into its bound view would replace the page the user is looking at. The view
    // is handed to the second page instead, and the pin gets a new one.
    tiles->openStartupTile(node.pages[0].id);
    EXPECT_TRUE(registry->getWebViewId(*roamed)) << "the roamed web view is kept";
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, registry->getWebViewId(*roamed))
        << "it now belongs to the page it shows";
    const auto pinView = pageOf(node.id, 0).boundWebViewId;
    ASSERT_TRUE(pinView);
    // The old view is still registered, so the two ids must lead to different views.
    EXPECT_NE(registry->getWebView(*pinView), roamed);
    EXPECT_EQ(registry->getActiveWebView(), registry->getWebView(*pinView));
}

TEST_F(StartupTilesTest, ATileOfAnotherMapOpensTheOrdinaryWayOnTheNextTurn) {
    const SiteNode there = addSiteNode("There", {"https://there.test/"}, otherMapId);
    pinAndFlag(there, 0);
    // Read before opening, so that the visit can be checked as a step of one whatever the starting
    // value is.
    const auto maturity = graph().findSiteNode(there.id)->maturity;
    // Only asks for the change. The map, the node and the web view all follow when the scheduler
    // runs, which is why the checks come both before and after it.
    tiles->openStartupTile(there.pages[0].id);
    EXPECT_EQ(graph().currentMapId.get(), Map::kDefaultMapId) << "not in the same turn";
    EXPECT_FALSE(viewModel->currentSiteNode.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(graph().currentMapId.get(), otherMapId) << "the map switches first";
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, there.id);
    EXPECT_EQ(graph().findSiteNode(there.id)->maturity, maturity + 1) << "a visit of the node";
    const auto shown = std::static_pointer_cast<FakeWebView>(registry->getActiveWebView());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->loadedUrls, std::vector<std::string>{"https://there.test/"});

    // A page no live site node holds is ignored.
    const auto onShow = viewModel->currentSiteNode.get();
    // The random id belongs to no page. The scheduler is run again so that a delayed effect would
    // be noticed too.
    tiles->openStartupTile(Uuid::random());
    scheduler.runUntilIdle();
    EXPECT_EQ(viewModel->currentSiteNode.get(), onShow);
    EXPECT_EQ(registry->getActiveWebView(), shown);
}

// Sets up one pin for each way the warming can go: web page, local file, other map, address that
// may not be loaded, unpinned in the meantime, already live, and bound to a view that shows
// something else.
TEST_F(StartupTilesTest, StartupWarmsEachFlaggedPinInItsOwnMapsSessionOneATurn) {
    const SiteNode web = addSiteNode("Web", {"https://start.test/"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/notes/page.html"});
    const SiteNode foreign = addSiteNode("Foreign", {"https://foreign.test/"}, otherMapId);
    const SiteNode foreignData = addSiteNode("Foreign data", {"data:text/html,hi"}, otherMapId);
    const SiteNode unpinned = addSiteNode("Unpinned", {"https://unpinned.test/"});
    const SiteNode liveNode = addSiteNode("Live", {"https://live.test/"});
    const SiteNode bound = addSiteNode("Bound", {"https://bound.test/"});
    // Flags all seven without warming, so any view that appears later was made by the preload.
    for (const auto* node : {&web, &local, &foreign, &foreignData, &unpinned, &liveNode, &bound}) pinAndFlag(*node, 0);
    const auto liveView = bindView(liveNode, 0, "https://live.test/");
    // Shows a different address, so the pin is not live, but its binding alone is enough for it to
    // be skipped.
    const auto boundElsewhere = bindView(bound, 0, "https://elsewhere.test/");
    // Counts the two views bound by hand, so only views added by the preload make a difference at
    // the end.
    const auto entries = registry->entryCount();

    tiles->preloadStartupPins();
    EXPECT_EQ(registry->entryCount(), entries) << "each pin loads on a later turn";
    // Unpinned after the list was made: not warmed.
    editPage(unpinned.id, unpinned.pages[0].id, [](Page& page) { page.pinnedAt.reset(); });
    scheduler.runUntilIdle();
    EXPECT_FALSE(log.contains("start.test")) << "no address in the start-up lines";
    const auto webView = boundView(web.id, 0);
    ASSERT_TRUE(webView) << "a web page of the map on show";
    EXPECT_EQ(webView->loadedUrls, std::vector<std::string>{"https://start.test/"});
    const auto fileView = boundView(local.id, 0);
    ASSERT_TRUE(fileView) << "a file loads alone, in the map's own session";
    // The data store's identifier is compared with the one stored for the map, which shows whose
    // session the view uses.
    EXPECT_EQ(fileView->dataStore()->identifier(), storeIdOf(Map::kDefaultMapId));
    const auto foreignView = boundView(foreign.id, 0);
    ASSERT_TRUE(foreignView);
    EXPECT_EQ(foreignView->dataStore()->identifier(), storeIdOf(otherMapId)) << "another map's pin in that map's session";
    EXPECT_FALSE(boundView(foreignData.id, 0)) << "what the user may not load is not warmed";
    EXPECT_FALSE(boundView(unpinned.id, 0));
    EXPECT_EQ(boundView(liveNode.id, 0), liveView) << "a live pin is warm already";
    EXPECT_EQ(boundView(bound.id, 0), boundElsewhere) << "a pin bound to a web view is skipped";
    // The three new views are for the web page, the file and the other map's page. The remaining
    // four pins add none.
    EXPECT_EQ(registry->entryCount(), entries + 3);
}
