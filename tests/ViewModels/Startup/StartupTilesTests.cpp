// The startup tiles on their own, against a small fake host (no browser view model): a
// real graph on a migrated database in a temporary folder, a real web view pool of
// fake web views and the manual clock. The host records what the tiles ask of the
// browser (pins, background loads, the page shown).

#include "ViewModels/Startup/StartupTiles.h"

#include "Database/PageRepository.h"
#include "Models/MindmapGraphFixture.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "ViewModels/Probe/SiteNodeLookups.h"
#include "ViewModels/Startup/StartupTilesHost.h"

using namespace ombrel;
using test::FakeWebView;

namespace {

/// What the tiles reach of the browser: pins and loads recorded, a few of them done on
/// the graph and the pool the way the browser does them.
class FakeTilesHost final : public StartupTilesHost {
public:
    MindmapGraph* mindmap() const override { return graph; }
    WebViewRegistry& webViewRegistry() const override { return *registry; }
    std::optional<SiteNode> currentSiteNode() const override { return shown; }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { shown = std::move(node); }
    std::optional<Url> shownPageURL(const SiteNode& node) const override {
        if (liveURL) return liveURL;
        if (const auto last = node.lastViewedPage()) return last->url;
        return std::nullopt;
    }
    std::optional<std::string> activeLiveTitle() const override { return liveTitle; }
    void announceChange() override { ++changes; }
    void recomputePageFlow() override { ++pageFlows; }

    void togglePagePinned(const Uuid& siteNodeId, const Uuid& pageId) override {
        toggled.push_back(pageId);
        editPage(siteNodeId, pageId, [](Page& page) {
            if (page.pinnedAt)
                page.pinnedAt.reset();
            else
                page.pinnedAt = Date::now();
        });
    }
    std::optional<Page> pinnedPageShowing(const SiteNode& node, const Url& url) const override {
        for (const auto& page : node.activePages())
            if (page.pinnedAt && page.url.matchesForPageIdentity(url)) return page;
        return std::nullopt;
    }
    std::optional<Uuid> addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId, const Url& url,
                                                const std::optional<std::string>& title) override {
        const auto b = graph->branchIndex(branchId);
        if (!b) return std::nullopt;
        Page page(url, title.value_or(""));
        page.pinnedAt = Date::now();
        graph->editBranch(*b, [&](Branch& branch) {
            for (auto& node : branch.siteNodes)
                if (node.id == siteNodeId) node.pages.push_back(page);
        });
        return page.id;
    }
    void notePinCreated() override { ++pinsCreated; }
    bool isLivePin(const Page& page) const override { return livePins.count(page.id) > 0; }
    void activateLivePin(const Page& page) override { calls.push_back("live pin " + page.id.toString()); }
    void loadPinAsLivePin(const Page& page) override { warmedPins.push_back(page.id); }

    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const override {
        for (const auto& branch : graph->branches()) {
            if (branch.deletedAt) continue;
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& page : node.pages)
                    if (!page.deletedAt && page.id == pageId) return std::make_pair(page, node);
            }
        }
        return std::nullopt;
    }
    void switchToMap(std::int64_t mapId) override { calls.push_back("switch to map " + std::to_string(mapId)); }
    void noteUserVisit(const Uuid& siteNodeId) override { calls.push_back("visit " + siteNodeId.toString()); }
    void showPage(const Url&, const SiteNode&, const Uuid& pageId) override {
        calls.push_back("show " + pageId.toString());
    }
    void forgetPageState(const Uuid& pageId) override { forgotten.push_back(pageId); }
    /// Like the browser: a web view of its own, bound to the page, loading it (unless
    /// `backgroundLoadsBind` is off: then nothing is done).
    std::optional<Uuid> loadPageInBackground(const Page& page, const SiteNode& node) override {
        backgroundLoads.push_back(page.id);
        if (!backgroundLoadsBind) return std::nullopt;
        auto view = engine->makeWebView({});
        const Uuid id = registry->registerWebView(view);
        graph->bindWebView(id, page.id, node.id);
        view->load(page.url);
        return id;
    }
    void destroyWebView(const Uuid& webViewId) override {
        destroyed.push_back(webViewId);
        registry->destroyWebView(webViewId);
    }
    void showBoundWebView(const platform::WebViewPtr& webView, const Page& page, const Uuid& siteNodeId) override {
        shownViews.push_back(webView);
        calls.push_back("show bound " + page.id.toString() + " of " + siteNodeId.toString());
    }

    bool isLoadAllowedForUser(const Url& url) const override {
        return url.isFileUrl() || url.scheme() == "http" || url.scheme() == "https";
    }
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const override { return stores.at(1); }
    std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map) const override { return stores.at(map.id); }
    void loadPinInStore(const Page& page, const SiteNode&, std::shared_ptr<platform::WebsiteDataStore> store) override {
        storeLoads.emplace_back(page.id, std::move(store));
    }

    void editPage(const Uuid& siteNodeId, const Uuid& pageId, const std::function<void(Page&)>& edit) {
        const auto branch = site_node_lookups::findBranchContaining(*graph, siteNodeId);
        graph->editBranch(*graph->branchIndex(branch->id), [&](Branch& topic) {
            for (auto& node : topic.siteNodes)
                if (node.id == siteNodeId)
                    for (auto& page : node.pages)
                        if (page.id == pageId) edit(page);
        });
    }

    MindmapGraph* graph = nullptr;
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    std::shared_ptr<test::FakeWebViewPlatform> engine = std::make_shared<test::FakeWebViewPlatform>();
    std::map<std::int64_t, std::shared_ptr<platform::WebsiteDataStore>> stores = {
        {1, std::make_shared<test::FakeWebsiteDataStore>(Uuid::random())},
        {2, std::make_shared<test::FakeWebsiteDataStore>(Uuid::random())}};
    std::optional<SiteNode> shown;
    std::optional<Url> liveURL;
    std::optional<std::string> liveTitle;
    std::set<Uuid> livePins;
    bool backgroundLoadsBind = true;

    int changes = 0;
    int pageFlows = 0;
    int pinsCreated = 0;
    std::vector<Uuid> toggled;
    std::vector<Uuid> warmedPins;
    std::vector<Uuid> forgotten;
    std::vector<Uuid> backgroundLoads;
    std::vector<Uuid> destroyed;
    std::vector<platform::WebViewPtr> shownViews;
    std::vector<std::pair<Uuid, std::shared_ptr<platform::WebsiteDataStore>>> storeLoads;
    /// The openings asked for, in order.
    std::vector<std::string> calls;
};

class StartupTilesTest : public test::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        host.graph = &makeGraph();
        tiles = std::make_unique<StartupTiles>(host);
    }
    void TearDown() override {
        tiles.reset();
        GraphTest::TearDown();
    }

    MindmapGraph& graph() { return *host.graph; }
    /// A live topic of `mapId` holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls, std::int64_t mapId = 1) {
        std::vector<Page> pages;
        for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
        SiteNode node(pages);
        node.lastViewedPageId = pages.front().id;
        addBranch(graph(), topic, {node}, mapId);
        return node;
    }
    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }
    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) host.togglePagePinned(node.id, node.pages[index].id);
    }
    void pinAndFlag(const SiteNode& node, std::size_t index) {
        pin(node, index);
        tiles->setLoadOnStartup(true, node.pages[index].id, node.id, false);
    }
    void closePage(const SiteNode& node, std::size_t index) {
        host.editPage(node.id, node.pages[index].id, [](Page& page) { page.deletedAt = Date::now(); });
    }
    std::optional<Page> storedPage(const Uuid& pageId) {
        graph().flushPendingSave();
        graph().waitForSaveWorker();
        return db::PageRepository(db).findById(pageId);
    }
    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing `shown`.
    std::shared_ptr<FakeWebView> bindNewView(const SiteNode& node, std::size_t index, const std::string& shown) {
        auto view = std::static_pointer_cast<FakeWebView>(host.engine->makeWebView({}));
        const Uuid id = host.registry->registerWebView(view);
        graph().bindWebView(id, node.pages[index].id, node.id);
        view->finishLoad(*Url::parse(shown));
        return view;
    }
    std::string showBound(const SiteNode& node, std::size_t index) {
        return "show bound " + node.pages[index].id.toString() + " of " + node.id.toString();
    }

    FakeTilesHost host;
    std::unique_ptr<StartupTiles> tiles;
};

}  // namespace

TEST_F(StartupTilesTest, OnlyPinnedPagesJoinTheStartupSetAndClearingDropsTheStamp) {
    const SiteNode node = addSiteNode("Flags", {"https://flags.test/a", "https://flags.test/b"});
    tiles->setLoadOnStartup(true, node.pages[0].id, node.id, true);
    EXPECT_TRUE(log.contains("is not pinned — ignoring"));
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt);

    pin(node, 0);
    host.shown = graph().findSiteNode(node.id);
    const int changes = host.changes;
    tiles->setLoadOnStartup(true, node.pages[0].id, node.id, true);
    const Page flagged = pageOf(node.id, 0);
    ASSERT_TRUE(flagged.loadOnStartupAt);
    EXPECT_EQ(host.warmedPins, std::vector<Uuid>{node.pages[0].id}) << "a newly flagged pin is warmed";
    EXPECT_EQ(host.shown->pages[0].loadOnStartupAt, flagged.loadOnStartupAt) << "the node on show follows";
    EXPECT_EQ(host.changes, changes + 1);
    EXPECT_GE(host.pageFlows, 1);
    EXPECT_TRUE(storedPage(node.pages[0].id)->loadOnStartupAt) << "written at once";
    EXPECT_EQ(tiles->currentDockOrderIds(), std::vector<Uuid>{node.pages[0].id});

    // A pin that is live already is not warmed again.
    pin(node, 1);
    host.livePins.insert(node.pages[1].id);
    tiles->setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_TRUE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_EQ(host.warmedPins.size(), 1u);

    tiles->reorderStartupTiles({node.pages[0].id});
    EXPECT_EQ(pageOf(node.id, 0).startupSortIndex, 0);
    tiles->setLoadOnStartup(false, node.pages[0].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 0).loadOnStartupAt || pageOf(node.id, 0).startupSortIndex);
    EXPECT_TRUE(pageOf(node.id, 0).pinnedAt);
    EXPECT_FALSE(storedPage(node.pages[0].id)->loadOnStartupAt);
    EXPECT_EQ(host.warmedPins.size(), 1u) << "clearing warms nothing";
}

TEST_F(StartupTilesTest, ClosedPagesAndPagesOfClosedTopicsNeverJoinOrWarm) {
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    pin(node, 1);
    closePage(node, 1);
    tiles->setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_TRUE(host.warmedPins.empty());

    // A flagged pin of a topic closed since is not warmed at start.
    const SiteNode other = addSiteNode("Gone", {"https://gone.test/"});
    pinAndFlag(other, 0);
    graph().closeBranch(site_node_lookups::findBranchContaining(graph(), other.id)->id);
    tiles->setLoadOnStartup(true, other.pages[0].id, other.id, true);
    tiles->preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_TRUE(host.warmedPins.empty());
    EXPECT_TRUE(host.backgroundLoads.empty());
    EXPECT_TRUE(host.storeLoads.empty());
}

TEST_F(StartupTilesTest, DroppingOnTheDockPinsFlagsAndPlacesThePage) {
    const SiteNode node = addSiteNode("Dock", {"https://dock.test/a", "https://dock.test/b", "https://dock.test/c"});
    pinAndFlag(node, 0);
    pinAndFlag(node, 1);
    ASSERT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id}));

    tiles->flagPageForStartup(node.pages[2].id, node.id, -3);
    EXPECT_TRUE(pageOf(node.id, 2).pinnedAt);
    EXPECT_EQ(host.warmedPins, std::vector<Uuid>{node.pages[2].id}) << "a page dropped on the dock is warmed";
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[2].id, node.pages[0].id, node.pages[1].id}));
    EXPECT_EQ(storedPage(node.pages[2].id)->startupSortIndex, 0) << "the order is written";
    const auto flaggedAt = pageOf(node.id, 2).loadOnStartupAt;
    tiles->flagPageForStartup(node.pages[2].id, node.id, 99);
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{node.pages[0].id, node.pages[1].id, node.pages[2].id}));
    EXPECT_EQ(pageOf(node.id, 2).loadOnStartupAt, flaggedAt) << "moving a tile keeps its flag time";
    EXPECT_EQ(host.toggled.size(), 3u) << "a pinned page is not pinned again";

    // A closed page, or a site node in no topic, adds nothing.
    closePage(node, 0);
    const auto before = tiles->currentDockOrderIds();
    tiles->flagPageForStartup(node.pages[0].id, node.id, 0);
    tiles->flagPageForStartup(node.pages[1].id, Uuid::random(), 0);
    EXPECT_EQ(host.toggled.size(), 3u);
    EXPECT_EQ(tiles->currentDockOrderIds(), before);
}

TEST_F(StartupTilesTest, ThePageOnScreenJoinsTheStartupSetOnceWithoutWarming) {
    struct Case {
        const char* name;
        std::optional<std::string> live;  // the address the web view on screen shows
        bool pinFirst;                    // the first (last viewed) page is pinned already
        std::size_t flaggedPage;          // the page flagged afterwards
        std::size_t toggles;              // pins made by toggling an existing page
        int newPins;                      // pins made as new pages
    };
    const Case cases[] = {
        {"a new address becomes a new pin", "https://shown.test/new?utm_source=x", false, 2, 0, 1},
        {"the last viewed page is pinned", std::nullopt, false, 0, 1, 0},
        {"a pinned page at the live address", "https://shown.test/a#top", true, 0, 0, 0},
        {"an unpinned page at the live address is a new pin", "https://shown.test/b", false, 2, 0, 1},
    };
    for (const auto& c : cases) {
        const SiteNode node = addSiteNode(c.name, {"https://shown.test/a", "https://shown.test/b"});
        if (c.pinFirst) pin(node, 0);
        host.toggled.clear();
        host.shown = graph().findSiteNode(node.id);
        host.liveURL = c.live ? Url::parse(*c.live) : std::nullopt;
        host.liveTitle = std::string("New page");
        const int pins = host.pinsCreated;
        tiles->flagCurrentPageForStartup();
        const SiteNode after = *graph().findSiteNode(node.id);
        ASSERT_EQ(after.pages.size(), c.newPins ? 3u : 2u) << c.name;
        const Page& flagged = after.pages[c.flaggedPage];
        EXPECT_TRUE(flagged.pinnedAt && flagged.loadOnStartupAt) << c.name;
        if (c.newPins) {
            EXPECT_EQ(flagged.title, "New page") << c.name;
        }
        EXPECT_EQ(host.toggled.size(), c.toggles) << c.name;
        EXPECT_EQ(host.pinsCreated, pins + c.newPins) << c.name;
        EXPECT_TRUE(host.warmedPins.empty()) << c.name << ": adding the shown page warms nothing";

        // Again: nothing more is added or flagged anew.
        host.shown = after;
        tiles->flagCurrentPageForStartup();
        EXPECT_EQ(graph().findSiteNode(node.id)->pages.size(), after.pages.size()) << c.name;
        EXPECT_EQ(graph().findSiteNode(node.id)->pages[c.flaggedPage].loadOnStartupAt, flagged.loadOnStartupAt)
            << c.name;
        EXPECT_EQ(host.pinsCreated, pins + c.newPins) << c.name;
    }
    host.shown.reset();
    tiles->flagCurrentPageForStartup();
    EXPECT_EQ(host.pinsCreated, 2) << "nothing on screen, nothing flagged";
}

TEST_F(StartupTilesTest, ASiteNodeDroppedOnTheDockAddsItsPageOnShowAtTheSlot) {
    const SiteNode docked = addSiteNode("Docked", {"https://docked.test/"});
    pinAndFlag(docked, 0);
    SiteNode dropped = addSiteNode("Dropped", {"https://dropped.test/a", "https://dropped.test/b"});
    graph().editBranch(*graph().branchIndex(site_node_lookups::findBranchContaining(graph(), dropped.id)->id),
                       [&](Branch& branch) { branch.siteNodes[0].lastViewedPageId = dropped.pages[1].id; });

    tiles->flagSiteNodeForStartup(dropped.id, 0);
    EXPECT_TRUE(pageOf(dropped.id, 1).pinnedAt && pageOf(dropped.id, 1).loadOnStartupAt) << "its last viewed page";
    EXPECT_FALSE(pageOf(dropped.id, 0).pinnedAt);
    EXPECT_EQ(tiles->currentDockOrderIds(), (std::vector<Uuid>{dropped.pages[1].id, docked.pages[0].id}));
    EXPECT_EQ(storedPage(dropped.pages[1].id)->startupSortIndex, 0) << "the order is written";

    // Its last viewed page closed: the first live page goes; a closed node adds nothing.
    const SiteNode closedPage = addSiteNode("Closed page", {"https://closed-page.test/a", "https://closed-page.test/b"});
    closePage(closedPage, 0);
    tiles->flagSiteNodeForStartup(closedPage.id, std::nullopt);
    EXPECT_FALSE(pageOf(closedPage.id, 0).pinnedAt);
    EXPECT_TRUE(pageOf(closedPage.id, 1).loadOnStartupAt);
    const SiteNode gone = addSiteNode("Gone", {"https://gone-node.test/"});
    graph().closeBranch(site_node_lookups::findBranchContaining(graph(), gone.id)->id);
    const auto dockBefore = tiles->currentDockOrderIds();
    tiles->flagSiteNodeForStartup(gone.id, std::nullopt);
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
    host.livePins.insert(live.pages[0].id);
    tiles->openStartupTile(live.pages[0].id);
    EXPECT_EQ(host.calls, std::vector<std::string>{"live pin " + live.pages[0].id.toString()});
    EXPECT_TRUE(host.backgroundLoads.empty());

    // A cold pin: its saved state goes, a web view of its own loads it and is shown.
    host.calls.clear();
    const SiteNode cold = addSiteNode("Cold", {"https://cold.test/"});
    pinAndFlag(cold, 0);
    tiles->openStartupTile(cold.pages[0].id);
    EXPECT_EQ(host.forgotten, std::vector<Uuid>{cold.pages[0].id});
    EXPECT_EQ(host.backgroundLoads, std::vector<Uuid>{cold.pages[0].id});
    ASSERT_EQ(host.shownViews.size(), 1u);
    EXPECT_EQ(host.shownViews[0], host.registry->getWebView(*pageOf(cold.id, 0).boundWebViewId));
    EXPECT_EQ(host.calls, std::vector<std::string>{showBound(cold, 0)});

    // A view bound to the pin that shows no page (no address) is let go of; it is
    // destroyed unless it is on screen. The pin gets a web view of its own.
    for (const bool onScreen : {false, true}) {
        host.calls.clear();
        host.destroyed.clear();
        const SiteNode blank = addSiteNode("Blank", {"https://blank.test/"});
        pinAndFlag(blank, 0);
        auto stale = std::static_pointer_cast<FakeWebView>(host.engine->makeWebView({}));
        const Uuid staleId = host.registry->registerWebView(stale);
        graph().bindWebView(staleId, blank.pages[0].id, blank.id);
        if (onScreen) host.registry->setWebViewActive(*stale, WebViewRegistry::DisplacedWebViewDisposition::keep);
        tiles->openStartupTile(blank.pages[0].id);
        EXPECT_EQ(host.destroyed, onScreen ? std::vector<Uuid>{} : std::vector<Uuid>{staleId}) << onScreen;
        EXPECT_EQ(host.registry->getWebView(staleId) != nullptr, onScreen);
        EXPECT_NE(pageOf(blank.id, 0).boundWebViewId, staleId);
        EXPECT_EQ(host.calls, std::vector<std::string>{showBound(blank, 0)}) << onScreen;
    }
}

TEST_F(StartupTilesTest, OpeningAColdTileNeverDestroysTheViewOnScreenOrARoamedPage) {
    const SiteNode node = addSiteNode("Cold", {"https://cold.test/a", "https://cold.test/b"});
    pin(node, 0);
    // The pin's web view roamed to the node's other page and is on screen.
    auto roamed = bindNewView(node, 0, "https://cold.test/b");
    host.registry->setWebViewActive(*roamed, WebViewRegistry::DisplacedWebViewDisposition::keep);

    tiles->openStartupTile(node.pages[0].id);
    EXPECT_TRUE(host.destroyed.empty());
    EXPECT_TRUE(host.registry->getWebViewId(*roamed)) << "the roamed web view is kept";
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, host.registry->getWebViewId(*roamed))
        << "it now belongs to the page it shows";
    const auto pinView = pageOf(node.id, 0).boundWebViewId;
    ASSERT_TRUE(pinView);
    EXPECT_NE(host.registry->getWebView(*pinView), roamed);
    ASSERT_EQ(host.shownViews.size(), 1u);
    EXPECT_EQ(host.shownViews[0], host.registry->getWebView(*pinView));
}

TEST_F(StartupTilesTest, ATileOfAnotherMapOrWithoutAViewOfItsOwnOpensTheOrdinaryWayOnTheNextTurn) {
    const SiteNode here = addSiteNode("Here", {"https://here.test/"});
    const SiteNode there = addSiteNode("There", {"https://there.test/"}, 2);
    struct Case {
        const char* name;
        const SiteNode& node;
        bool backgroundLoadsBind;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"another map's tile: the map switches first", there, true,
         {"switch to map 2", "visit " + there.id.toString(), "show " + there.pages[0].id.toString()}},
        {"no web view came of the load", here, false,
         {"visit " + here.id.toString(), "show " + here.pages[0].id.toString()}},
    };
    for (const auto& c : cases) {
        pinAndFlag(c.node, 0);
        host.calls.clear();
        host.backgroundLoadsBind = c.backgroundLoadsBind;
        tiles->openStartupTile(c.node.pages[0].id);
        EXPECT_TRUE(host.calls.empty()) << c.name << ": not in the same turn";
        scheduler.runUntilIdle();
        EXPECT_EQ(host.calls, c.opened) << c.name;
        EXPECT_TRUE(host.shownViews.empty()) << c.name;
    }

    // A page no live site node holds is ignored.
    host.calls.clear();
    tiles->openStartupTile(Uuid::random());
    scheduler.runUntilIdle();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(StartupTilesTest, StartupWarmsEachFlaggedPinInItsOwnMapsSessionOneATurn) {
    const SiteNode web = addSiteNode("Web", {"https://start.test/"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/notes/page.html"});
    const SiteNode foreign = addSiteNode("Foreign", {"https://foreign.test/"}, 2);
    const SiteNode foreignData = addSiteNode("Foreign data", {"data:text/html,hi"}, 2);
    const SiteNode unpinned = addSiteNode("Unpinned", {"https://unpinned.test/"});
    const SiteNode liveNode = addSiteNode("Live", {"https://live.test/"});
    const SiteNode bound = addSiteNode("Bound", {"https://bound.test/"});
    for (const auto* node : {&web, &local, &foreign, &foreignData, &unpinned, &liveNode, &bound}) pinAndFlag(*node, 0);
    host.livePins.insert(liveNode.pages[0].id);
    bindNewView(bound, 0, "https://elsewhere.test/");

    tiles->preloadStartupPins();
    EXPECT_TRUE(host.backgroundLoads.empty() && host.storeLoads.empty()) << "each pin loads on a later turn";
    // Unpinned after the list was made: not warmed.
    host.editPage(unpinned.id, unpinned.pages[0].id, [](Page& page) { page.pinnedAt.reset(); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.contains("🚀 StartupPreload: 7 pins (2 foreign-map)"));
    EXPECT_FALSE(log.contains("start.test")) << "no address in the start-up lines";
    EXPECT_EQ(host.backgroundLoads, std::vector<Uuid>{web.pages[0].id}) << "a web page of the map on show";
    ASSERT_EQ(host.storeLoads.size(), 2u);
    EXPECT_EQ(host.storeLoads[0].first, local.pages[0].id) << "a file loads alone, in the map's own session";
    EXPECT_EQ(host.storeLoads[0].second, host.stores.at(1));
    EXPECT_EQ(host.storeLoads[1].first, foreign.pages[0].id);
    EXPECT_EQ(host.storeLoads[1].second, host.stores.at(2)) << "another map's pin in that map's session";
}
