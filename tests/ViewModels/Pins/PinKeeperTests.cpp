// Pinning, live pins, the pin button and the freezing of roamed web views, on the pins
// alone against a fake host.

#include "ViewModels/Pins/PinKeeperFixture.h"

#include "Database/PageRepository.h"
#include "Models/ForwardingPersistence.h"
#include "Support/LogCapture.h"

#include <variant>

using namespace ombrel;
using test::PinKeeperTest;

// isLivePin is asked about a local copy of the page, which is never written back to the graph. The
// answer therefore has to come from the copy's pin date and view id together with the address the
// pooled view shows.
TEST_F(PinKeeperTest, LiveOnlyWhilePinnedAndItsOwnWebViewShowsThePage) {
    const SiteNode node = addSiteNode("Live", {"https://live.test/a", "https://live.test/b"});
    struct Case {
        const char* name;
        bool pinned;
        bool bound;
        bool viewDestroyed;
        std::optional<std::string> shown;
        bool live;
    };
    // Each failing row breaks one condition: no pin, no view, a destroyed view, a view without an
    // address, or a view on another page. The last row adds #top to the page's address and is
    // still live, because a fragment does not lead to another page.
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
            // A view that never finished a load has no address, which is how the row without an
            // address yet comes about.
            if (c.shown) fake(view)->finishLoad(*Url::parse(*c.shown));
            // The view is destroyed after it showed the right address, and the page copy keeps the
            // old id. A bound id by itself therefore proves nothing; it must still lead to a view
            // in the pool.
            if (c.viewDestroyed) registry->destroyWebView(*page.boundWebViewId);
        }
        EXPECT_EQ(pins->isLivePin(page), c.live) << c.name;
    }
}

// Unpinning clears the pin and what hangs on it, the start-up fields, the order and the background
// view, but leaves the page open in its site node. The two pooled views let the test tell the
// removal of the pin's own view from a wider clean-up.
TEST_F(PinKeeperTest, UnpinningRemovesOnlyTheBackgroundViewAndKeepsThePage) {
    const SiteNode node = addSiteNode("Pins", {"https://pin.test/a", "https://pin.test/b"});
    const Uuid pageId = node.pages[1].id;
    const int ticks = pins->pinCreatedTick.get();
    pins->togglePagePinned(node.id, pageId);
    EXPECT_EQ(pins->pinCreatedTick.get(), ticks + 1);
    EXPECT_TRUE(storedPage(pageId)->pinnedAt) << "the pin is written at once";
    // A tile of the start-up set, first in its order.
    graph->editBranch(branchIndexOf(node.id), [](Branch& branch) {
        branch.siteNodes[0].pages[1].loadOnStartupAt = Date::now();
        branch.siteNodes[0].pages[1].startupSortIndex = 0;
    });
    auto view = bindNewView(node, 1, "https://pin.test/b");
    ASSERT_TRUE(pins->isLivePin(pageOf(node.id, 1)));
    // A web view left behind in the background, playing.
    const auto leftBehind = engine->makeWebView({});
    // registerWebView returns the pool id, and the report marks that view as playing. The report
    // alone leaves it unmuted, so the mute seen later comes from the unpin.
    audio.applyEngineReport(registry->registerWebView(leftBehind), true);
    ASSERT_FALSE(fake(leftBehind)->isMuted());

    pins->togglePagePinned(node.id, pageId);
    const Page unpinned = pageOf(node.id, 1);
    EXPECT_FALSE(unpinned.pinnedAt || unpinned.loadOnStartupAt || unpinned.startupSortIndex || unpinned.pinSortIndex);
    EXPECT_FALSE(unpinned.deletedAt) << "unpinning never closes the page";
    EXPECT_FALSE(unpinned.boundWebViewId);
    // Two views were in the pool, the pin's and the one left behind. One entry remains, and the
    // next check shows that the pin's own view is the one that went.
    EXPECT_EQ(registry->entryCount(), 1u) << "the pin's background web view goes";
    EXPECT_FALSE(registry->getWebViewId(*view));
    EXPECT_TRUE(pins->userUnpinnedPageIds.count(pageId));
    // The tick counts pins made, so the rise of 1 from the first toggle stands and the unpin adds
    // nothing.
    EXPECT_EQ(pins->pinCreatedTick.get(), ticks + 1);
    EXPECT_TRUE(fake(leftBehind)->isMuted()) << "background media follow every pin change";
    ASSERT_TRUE(graph->findSiteNode(node.id)) << "the site node stays";
    const auto stored = storedPage(pageId);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->pinnedAt || stored->loadOnStartupAt || stored->deletedAt);
}

// The trough's tile hands its page's id by reference, and the unpin rebuilds the trough,
// destroying the tile that held it: the unpin works on the id as it was given.
TEST_F(PinKeeperTest, UnpinningALivePinOutlivesTheTileThatHandedItsId) {
    const SiteNode node = addSiteNode("Pins", {"https://pin.test/a", "https://pin.test/b"});
    const Uuid pageId = node.pages[1].id;
    pin(node, 1);
    auto view = bindNewView(node, 1, "https://pin.test/b");
    ASSERT_TRUE(pins->isLivePin(pageOf(node.id, 1)));

    // The tile's copy of the id, freed (another takes its place) at the first redraw.
    auto tileId = std::make_unique<Uuid>(pageId);
    // The new id is allocated before the old one is freed, so the old address is not simply filled
    // again. The comparison with pageId makes the swap happen once, at the first signal, and later
    // signals leave the new tile alone.
    const auto rebuildTrough = [&] {
        if (tileId && *tileId == pageId) tileId = std::make_unique<Uuid>(Uuid::random());
    };
    // Either a change of the graph or a change of the site node on show can cause a redraw, so
    // both signals free the tile. The test then does not depend on which of them the unpin raises
    // first.
    auto onGraph = graph->changed().connect(rebuildTrough);
    auto onShow = currentSiteNode.willChange().connect([&](const auto&) { rebuildTrough(); });
    // From the first redraw on, this reference points to freed memory. togglePagePinned may read
    // it only before it changes anything and has to work on its own copy afterwards.
    const Uuid& handed = *tileId;
    pins->togglePagePinned(node.id, handed);
    // The handlers hold locals of this test by reference, while the graph and the published site
    // node belong to the fixture and outlive them. They are disconnected before those locals go.
    onGraph.disconnect();
    onShow.disconnect();
    // Without a rebuild during the call, the reference would have stayed valid and the checks
    // below would prove nothing.
    ASSERT_NE(*tileId, pageId) << "the trough was rebuilt during the unpin";

    EXPECT_FALSE(pageOf(node.id, 1).isPinned());
    // The whole set is compared, so an id read from the freed or replaced tile would show up as a
    // wrong or extra entry.
    EXPECT_EQ(pins->userUnpinnedPageIds, std::unordered_set<Uuid>{pageId});
    EXPECT_FALSE(storedPage(pageId)->pinnedAt);
}

// The same toggle that removes a background view must spare the active one, or the user would lose
// the page being looked at. The view stays active and the page keeps its binding; only the pin
// goes.
TEST_F(PinKeeperTest, TheViewOnScreenSurvivesUnpinning) {
    const SiteNode node = addSiteNode("Shown", {"https://shown.test/"});
    pin(node, 0);
    auto view = bindNewView(node, 0, "https://shown.test/");
    registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    pins->togglePagePinned(node.id, node.pages[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_TRUE(pageOf(node.id, 0).boundWebViewId);
}

TEST_F(PinKeeperTest, ClosedPagesAreNeverPinnedOrWarmed) {
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    // The second page is pinned while it is still open, because a closed page can no longer be
    // pinned. Closing it in the graph afterwards leaves a page that is both pinned and closed,
    // which the warming check needs.
    pin(node, 1);
    graph->editBranch(branchIndexOf(node.id), [&](Branch& branch) {
        branch.siteNodes[0].pages[0].deletedAt = Date::now();
        branch.siteNodes[0].pages[1].deletedAt = Date::now();
    });
    pins->togglePagePinned(node.id, node.pages[0].id);
    EXPECT_FALSE(pageOf(node.id, 0).pinnedAt);
    EXPECT_FALSE(pins->pinPageIfNeeded(node.pages[0].id, node.id));
    const auto loads = loadCount();
    // The page handed over still has its pin date, so it is deletedAt that keeps it from loading.
    pins->loadPinAsLivePin(pageOf(node.id, 1));
    EXPECT_EQ(loadCount(), loads) << "a closed pin is never warmed";

    // A live pin is warmed in a web view of its own.
    const SiteNode live = addSiteNode("Live", {"https://warm.test/"});
    pin(live, 0);
    const auto views = madeViews();
    pins->loadPinAsLivePin(pageOf(live.id, 0));
    EXPECT_EQ(madeViews(), views + 1);
    ASSERT_EQ(loadCount(), loads + 1);
    EXPECT_EQ(engine->loads->back().url, "https://warm.test/");
    // The engine keeps only weak references to the views it made, so the newest one is locked
    // before the comparison. Warming must not take the screen from whatever is active.
    EXPECT_NE(registry->getActiveWebView(), engine->made.back().lock()) << "off screen";
}

TEST_F(PinKeeperTest, UnpinningTheOthersKeepsOnePinOfTheTrough) {
    const SiteNode node =
        addSiteNode("Trough", {"https://trough.test/a", "https://trough.test/b", "https://trough.test/c"});
    for (std::size_t i = 0; i < 3; ++i) pin(node, i);
    const auto roamed = bindNewView(node, 2, "https://trough.test/c");
    currentSiteNode = *graph->findSiteNode(node.id);
    // The fake host answers troughPinnedPageIds with this list. The page to keep is in it as well,
    // so unpinOtherPages has to leave that one out itself.
    host->troughPins = {node.pages[0].id, node.pages[1].id, node.pages[2].id};

    pins->unpinOtherPages(node.pages[1].id);
    EXPECT_FALSE(pageOf(node.id, 0).isPinned());
    EXPECT_TRUE(pageOf(node.id, 1).isPinned());
    EXPECT_FALSE(pageOf(node.id, 2).isPinned());
    EXPECT_FALSE(registry->getWebViewId(*roamed)) << "an unpinned pin's own web view goes";
    // Both ids are noted as unpinned by the user. Freezing a web view later respects that note and
    // does not pin such a page again.
    EXPECT_TRUE(pins->userUnpinnedPageIds.count(node.pages[0].id) && pins->userUnpinnedPageIds.count(node.pages[2].id));
    // currentSiteNode holds a copy taken before the unpin, so a change in the graph does not reach
    // it by itself and it has to be refreshed.
    EXPECT_FALSE(currentSiteNode.get()->pages[0].isPinned()) << "the site node on show follows";
    EXPECT_FALSE(storedPage(node.pages[2].id)->pinnedAt) << "written at once";
    EXPECT_TRUE(storedPage(node.pages[1].id)->pinnedAt);
}

TEST_F(PinKeeperTest, APinWithoutItsViewNeverLoadsIntoAViewOfAnotherPage) {
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode pinned = addSiteNode("Pinned", {"https://pinned.test/"});
    pin(pinned, 0);
    auto other = bindNewView(shown, 0, "https://shown.test/");
    registry->setWebViewActive(*other, WebViewRegistry::DisplacedWebViewDisposition::keep);
    Page closed = pageOf(pinned.id, 0);
    // Only the id changes, so the copy still looks pinned and has a valid address. The lookup by
    // id finds no holder, and the call must not fall back to loading that address in the active
    // view.
    closed.id = Uuid::random();  // a pin no site node holds any more
    pins->activateLivePin(closed);
    EXPECT_TRUE(fake(other)->loadedUrls.empty());
    EXPECT_EQ(pageOf(shown.id, 0).boundWebViewId, registry->getWebViewId(*other));

    // A pin the map holds without a web view of its own opens the ordinary way.
    const auto loads = loadCount();
    pins->activateLivePin(pageOf(pinned.id, 0));
    // One load was made, and the view on screen got none of it, so the pin opened in another web
    // view. The site node on show moves to the pin's as part of the same call.
    ASSERT_EQ(loadCount(), loads + 1);
    EXPECT_EQ(engine->loads->back().url, "https://pinned.test/");
    EXPECT_EQ(currentSiteNode.get()->id, pinned.id);
    EXPECT_TRUE(fake(other)->loadedUrls.empty());
}

TEST_F(PinKeeperTest, ThePinButtonPinsOrUnpinsThePageOnScreenAndNeverClosesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> live;  // the address the web view on screen shows
        bool pinFirst = false;           // pin the first page beforehand
        bool pinSecond = false;          // pin the second page beforehand
        std::size_t pages;               // pages of the node afterwards
        bool firstPinned, secondPinned;
        int newPins;                     // pinCreatedTick's rise
    };
    // The live address picks the page, and without one the last viewed page is taken, here the
    // first. Both b#part and b?utm_source=x count as page b, so they toggle that page and the node
    // stays at two pages. Only /new matches no page and adds a third, which is pinned from the
    // start.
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
        currentSiteNode = *graph->findSiteNode(node.id);
        pane.activeLiveURL = c.live ? Url::parse(*c.live) : std::optional<Url>();
        pane.activeLiveTitle = std::string("Shown title");
        // A pin on the first page counts only without a live address, because only then is the
        // button about that page. For the second row this gives true, and for the third row
        // pinSecond gives true as the live address is b. In the remaining rows nothing is pinned
        // yet.
        const bool pinnedBefore = (c.pinFirst && !c.live) || c.pinSecond;
        EXPECT_EQ(pins->isActiveLivePinned(), pinnedBefore) << c.name;
        const int ticks = pins->pinCreatedTick.get();
        pins->toggleActiveLivePin();
        const SiteNode after = *graph->findSiteNode(node.id);
        ASSERT_EQ(after.pages.size(), c.pages) << c.name;
        for (const auto& page : after.pages) EXPECT_FALSE(page.deletedAt) << c.name << ": no page is closed";
        EXPECT_EQ(after.pages[0].isPinned(), c.firstPinned) << c.name;
        EXPECT_EQ(after.pages[1].isPinned(), c.secondPinned) << c.name;
        if (c.pages == 3) {
            EXPECT_TRUE(after.pages[2].isPinned()) << c.name;
            // The title of the new page comes from the pane, since there is no stored page to take
            // it from.
            EXPECT_EQ(after.pages[2].title, "Shown title") << c.name;
            EXPECT_TRUE(storedPage(after.pages[2].id)) << c.name << ": the new pin is written at once";
        }
        EXPECT_EQ(pins->pinCreatedTick.get(), ticks + c.newPins) << c.name;
        EXPECT_NE(pins->isActiveLivePinned(), pinnedBefore) << c.name << ": the button turns";
    }
}

TEST_F(PinKeeperTest, APinClickReadEarlierLandsOnThePageOfTheClick) {
    const SiteNode clicked = addSiteNode("Clicked", {"https://clicked.test/"});
    const SiteNode later = addSiteNode("Later", {"https://later.test/"});
    currentSiteNode = *graph->findSiteNode(clicked.id);
    // The target is read at the moment of the click and carries its own page, so the later toggle
    // does not depend on what is on show by then.
    const auto target = pins->activePinTarget();
    ASSERT_TRUE(target);
    // The user moved on before the pin landed.
    currentSiteNode = *graph->findSiteNode(later.id);
    pins->toggleActivePin(*target);
    EXPECT_TRUE(pageOf(clicked.id, 0).isPinned());
    EXPECT_FALSE(pageOf(later.id, 0).isPinned());
    // The button speaks for the site node now on show, so the pin that landed on the earlier one
    // does not turn it.
    EXPECT_FALSE(pins->isActiveLivePinned());
    currentSiteNode = std::nullopt;
    EXPECT_FALSE(pins->activePinTarget()) << "no page on screen, nothing to pin";
}

TEST_F(PinKeeperTest, ARoamedWebViewFreezesAsThePinOfThePageItShows) {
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
    // The id is entered directly, without a pin and an unpin before it, so the set alone decides
    // that page c is not pinned again.
    pins->userUnpinnedPageIds.insert(node.pages[2].id);
    // The view is always bound to page a, and the address it shows decides where it is frozen. For
    // b#top it goes to page b, whose pin exists already, so newlyPinned is false. For c it is
    // bound to page c, which stays unpinned. For /new a fourth page is added and pinned.
    const std::vector<Case> cases = {
        {"its anchor, unpinned", 0, "https://roam.test/a", 0, true},
        {"another page, pinned already", 0, "https://roam.test/b#top", 1, false},
        {"a page the user unpinned", 0, "https://roam.test/c", 2, false},
        {"an address of no page", 0, "https://roam.test/new", std::nullopt, true},
    };
    // The rows share one site node and run in order, so pins and bindings of earlier rows remain.
    // The page count is therefore read anew in each round, and each round binds a new view to page
    // a.
    for (const auto& c : cases) {
        const auto before = graph->findSiteNode(node.id)->pages.size();
        const auto view = bindNewView(node, c.anchor, c.shows);
        const auto frozen = pins->freezeWebViewAsLivePin(view, node.id);
        ASSERT_TRUE(frozen) << c.name;
        EXPECT_EQ(frozen->newlyPinned, c.newlyPinned) << c.name;
        const auto after = *graph->findSiteNode(node.id);
        // A row without an expected page means an added one, and that is looked for at the end of
        // the list: with three pages before, it is the one at index 3.
        const Uuid expected = c.expectedPage ? node.pages[*c.expectedPage].id : after.pages.back().id;
        EXPECT_EQ(frozen->pageId, expected) << c.name;
        EXPECT_EQ(after.pages.size(), before + (c.expectedPage ? 0 : 1)) << c.name;
        const auto page = pageOf(node.id, c.expectedPage.value_or(after.pages.size() - 1));
        EXPECT_EQ(page.boundWebViewId, registry->getWebViewId(*view)) << c.name << ": bound to the page it shows";
        EXPECT_EQ(page.isPinned(), c.name != std::string("a page the user unpinned")) << c.name;
    }
    // A web view that is not pooled, or a site node in no topic: nothing is done.
    EXPECT_FALSE(pins->freezeWebViewAsLivePin(engine->makeWebView({}), node.id));
    EXPECT_FALSE(pins->freezeWebViewAsLivePin(bindNewView(node, 0, "https://roam.test/a"), Uuid::random()));
}

TEST_F(PinKeeperTest, OpeningALivePinKeepsTheRoamedViewItReplacesAsThePinOfItsPage) {
    const SiteNode node = addSiteNode("Switch", {"https://switch.test/a", "https://switch.test/b"});
    pin(node, 1);
    const auto live = bindNewView(node, 1, "https://switch.test/b");
    ASSERT_TRUE(pins->isLivePin(pageOf(node.id, 1)));
    // The view on screen belongs to page a but roamed to an address of no page.
    const auto roamed = bindNewView(node, 0, "https://switch.test/elsewhere");
    registry->setWebViewActive(*roamed, WebViewRegistry::DisplacedWebViewDisposition::keep);
    currentSiteNode = *graph->findSiteNode(node.id);
    pane.activeLiveURL = *Url::parse("https://switch.test/elsewhere");
    // Both flags are raised by hand so that their fall can be seen. A switch to a live view starts
    // no load that would end the indication later.
    pane.isLoadingPage = true;
    pane.isLoadingFromCache = true;
    const auto maturity = graph->findSiteNode(node.id)->maturity;
    const auto effects = std::make_shared<test::NotedSideEffects>();
    // The subscription comes right before the activation, so the focus changes it notes are those
    // of the click alone.
    states.subscribe(effects);

    pins->activateLivePin(pageOf(node.id, 1));
    EXPECT_EQ(registry->getActiveWebView(), live) << "an instant switch";
    EXPECT_FALSE(pane.isLoadingPage.get() || pane.isLoadingFromCache.get()) << "the loading indication ends";
    EXPECT_EQ(effects->focusedTiles, std::vector<Uuid>{node.pages[1].id}) << "the click is recorded";
    EXPECT_EQ(graph->findSiteNode(node.id)->maturity, std::max<std::int64_t>(maturity, 1) + 1)
        << "a visit of the site node";
    // The pane still held the address of the roamed view. Kept, it would describe a page no longer
    // on screen, and the pin button, which goes by this address, would act on the wrong one.
    EXPECT_EQ(pane.activeLiveURL.get().value_or(Url()).absoluteString(), "https://switch.test/b")
        << "the live address of the view left goes: the loader follows the pin's own";
    EXPECT_EQ(currentSiteNode.get()->id, node.id);
    ASSERT_TRUE(registry->getWebViewId(*roamed)) << "the replaced view is kept";
    const auto after = *graph->findSiteNode(node.id);
    ASSERT_EQ(after.pages.size(), 3u) << "a pin for the page it roamed to";
    EXPECT_EQ(after.pages.back().url.absoluteString(), "https://switch.test/elsewhere");
    EXPECT_TRUE(after.pages.back().isPinned());
    EXPECT_EQ(after.pages.back().boundWebViewId, registry->getWebViewId(*roamed));
    EXPECT_TRUE(pins->isLivePin(after.pages.back()));
}

namespace {

/// The program's store, noting the row writes it is handed outside the debounced save.
class RowWritesNotingStore final : public test::ForwardingPersistence {
public:
    RowWritesNotingStore(db::DatabaseManager* database, std::vector<MindmapRowWrites>& noted)
        : ForwardingPersistence(database), noted_(noted) {}
    // The writes are copied into the list before they are moved on to the inner store, as nothing
    // could be read from them afterwards. The rows still reach the database, which the test reads
    // at its end.
    void writeRows(MindmapRowWrites writes) override {
        noted_.push_back(writes);
        inner().writeRows(std::move(writes));
    }

private:
    // The graph owns the store, so the notes are kept in a list of the test's own, which it can
    // clear and read without reaching into the store.
    std::vector<MindmapRowWrites>& noted_;
};

}  // namespace

// A reorder moves every pin it changes in one transaction: stored one row at a time,
// a crash between the rows would leave two pins at one place.
TEST_F(PinKeeperTest, AReorderStoresEveryPinItMovesInOneTransaction) {
    std::vector<MindmapRowWrites> noted;
    auto env = environment();
    // The store is made by the graph through this factory, so it has to be replaced before the
    // graph is built.
    env.makePersistence = [&noted](db::DatabaseManager* database) {
        return std::make_unique<RowWritesNotingStore>(database, noted);
    };
    graphs.push_back(std::make_unique<MindmapGraph>(env));
    MindmapGraph& noting = *graphs.back();
    noting.maps.set({mapRecord(1, "Default Map")});
    // This host and these pins work on the noting graph, while the web view pool, the navigation
    // states and the parts below are the fixture's own.
    test::FakePinHost notingHost(noting, *registry, states);
    PinKeeper notingPins(notingHost, below->parts(), viewState());

    const Uuid id = test::addSiteNodeTopic(noting, "Order", {"https://order.test/a", "https://order.test/b", "https://order.test/c"});
    const SiteNode node = *noting.findSiteNode(id);
    for (const auto& page : node.pages) notingPins.togglePagePinned(node.id, page.id);
    // The pins made above leave writes of their own. They are flushed and the worker is waited for
    // before the list is cleared, so that what is noted later belongs to the reorder.
    noting.flushPendingSave();
    noting.waitForSaveWorker();
    noted.clear();

    notingPins.reorderPins(node.id, {node.pages[2].id, node.pages[0].id, node.pages[1].id});
    // No flush comes before this wait, so the reorder must have handed its rows over itself and
    // not left them to the debounced save.
    noting.waitForSaveWorker();
    std::size_t pageRows = 0;
    for (const auto& writes : noted) {
        for (const auto& write : writes.writes) pageRows += std::holds_alternative<mindmap_rows::PageRow>(write) ? 1 : 0;
    }
    ASSERT_EQ(noted.size(), 1u) << "one write for the reorder";
    EXPECT_TRUE(noted[0].transactional);
    // The order goes from a, b, c to c, a, b: c moves from third to first, a from first to second
    // and b from second to third. No pin keeps its place, so three page rows are due.
    EXPECT_EQ(pageRows, 3u) << "every pin whose place changed";
    const auto stored = [&](std::size_t index) { return db::PageRepository(db).findById(node.pages[index].id)->pinSortIndex; };
    EXPECT_LT(stored(2), stored(0));
    EXPECT_LT(stored(0), stored(1));
}

TEST_F(PinKeeperTest, PinsKeepTheOrderTheyAreGivenAndAPinIsCountedOnce) {
    const SiteNode node = addSiteNode("Order", {"https://order.test/a", "https://order.test/b"});
    pin(node, 0);
    pin(node, 1);
    // The pins were made in the order a, b, and the list given is the reverse, so the check below
    // can pass only if the given order replaces the order of pinning.
    pins->reorderPins(node.id, {node.pages[1].id, node.pages[0].id});
    EXPECT_LT(*pageOf(node.id, 1).pinSortIndex, *pageOf(node.id, 0).pinSortIndex);
    EXPECT_EQ(storedPage(node.pages[1].id)->pinSortIndex, pageOf(node.id, 1).pinSortIndex) << "written at once";

    // Pinning through the filing of a page: a page pinned already is not counted again.
    const SiteNode other = addSiteNode("Filed", {"https://filed.test/"});
    const int ticks = pins->pinCreatedTick.get();
    pins->pinPage(other.id, other.pages[0].id);
    // Unlike togglePagePinned, a second pinPage does not undo the first. The page stays pinned and
    // the tick rises by 1 for both calls together.
    pins->pinPage(other.id, other.pages[0].id);
    EXPECT_TRUE(pins->isPagePinned(other.id, other.pages[0].id));
    EXPECT_EQ(pins->pinCreatedTick.get(), ticks + 1);
}
