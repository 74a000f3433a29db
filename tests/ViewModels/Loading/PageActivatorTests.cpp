// The page activator with the real parts below it (the page loader, the live web views,
// the link veil) and a small fake host for the page pane (no browser view model):
// switching the viewer to a known page, the page pane's web view, opening a site node's
// page and the navigation states' side effects, over a real graph, ledger and history,
// a private web view pool of fake web views and the manual clock.

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/PagePane/LinkVeil.h"

#include "Services/Navigation/NavigationSideEffect.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Loading/FakeActivatorHost.h"

using namespace ombrel;

namespace {

// Runs the activator against real lower parts while the test plays the browser. The fixture is two
// things at once: the world (graph, registry, history, scheduler) and, through `ActivatorPane`,
// the page pane's published fields. The activator, the page loader and the veil's host refer to
// those same fields, so a test sets `isLoadingPage` or `probeWebView` directly, calls the
// activator, and reads the outcome from the pane, from the fake web views' recorded loads or from
// the counters in `host`. Anything put off to a later turn runs when the test drives `scheduler`.
class PageActivatorTest : public test::BrowserPartTest, protected test::ActivatorPane {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        // The world has to be started before the parts are built, because the page loader reads
        // the world's history as it is made.
        start();
        // Passing this fixture as the `LoaderPane` makes the loader write to the fields the tests
        // read. With the two-argument constructor it would move the veil's own pane, and checks on
        // `isLoadingPage` here would miss the loader's changes.
        veil = std::make_unique<test::RealLinkVeil>(*this, veilHost, static_cast<test::LoaderPane&>(*this));
        activator =
            std::make_unique<PageActivator>(host, veil->activatorParts(*history), viewState(currentSiteNode));
        activator->pageOpening().connect([this] { ++pageOpenings; });
    }
    void TearDown() override {
        // Teardown runs in reverse of setup: the activator works with parts that live inside
        // `veil`, so it goes first. `veil` must go before the world does, since its page state
        // cache lies in the world's folder and waits for pending work before it stops being the
        // shared one.
        activator.reset();
        veil.reset();
        BrowserPartTest::TearDown();
    }

    // The parse result is dereferenced unchecked, so pass only well-formed addresses.
    static Url url(const std::string& text) { return *Url::parse(text); }
    // The cast holds because the pool in these tests contains fake web views. The result is null
    // while nothing is on screen, which is why tests that expect a new web view assert it before
    // using it.
    test::FakeWebView* active() { return static_cast<test::FakeWebView*>(registry->getActiveWebView().get()); }
    /// The pages loaded in web views the activation had made.
    std::vector<std::string> opened() const { return test::loadsInMadeWebViews(*this); }
    // Reads the node as the graph holds it now, not the copy `addSiteNode` returned, which does
    // not follow later edits. The node must still be in the map, as the lookup is dereferenced
    // unchecked.
    std::optional<Uuid> lastViewedPageOf(const Uuid& siteNodeId) const {
        return findSiteNodeById(siteNodeId)->lastViewedPageId;
    }
    /// A pin-like web view of the node's page, bound to it and ready in the pool.
    std::shared_ptr<test::FakeWebView> readyInBackground(const SiteNode& node, std::size_t index) {
        // Binding comes first and the finished mark second, so the pool sees a loaded page that is
        // bound but not on screen. Nothing is activated here; bringing the view forward is left to
        // the call under test.
        auto view = bindInBackground(node, index);
        registry->markWebViewFinishedLoading(*view);
        return view;
    }

    test::FakeActivatorHost host{*this};
    // Takes a reference to the inherited `probeWebView`, which exists already because base classes
    // are built before members. A probe assigned in a test is therefore what the veil sees as the
    // visible web view.
    test::FakeVeilHost veilHost{*this, probeWebView};
    std::unique_ptr<test::RealLinkVeil> veil;
    std::unique_ptr<PageActivator> activator;
    int pageOpenings = 0;
};

}  // namespace

// ---- Switching the viewer to a known page -----------------------------------------------

TEST_F(PageActivatorTest, AWebViewBoundToThePageComesOnScreenAtOnceAndThePageOnShowIsNotLoadedAgain) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a", "https://docs.test/b"});
    auto bound = readyInBackground(docs, 0);
    bound->setTitle("Docs A");
    // The last viewed page is set to b so that finding a there after the switch proves the
    // activation wrote it.
    graph->editBranch(branchIndexOf(docs.id), [&](Branch& topic) {
        for (auto& each : topic.siteNodes)
            if (each.id == docs.id) each.lastViewedPageId = docs.pages[1].id;
    });
    // The probe and both loading flags start in the state the switch must undo; left at their
    // defaults, the checks below could pass without any work being done.
    probeWebView = std::make_shared<test::FakeWebView>();
    isLoadingPage = true;
    isLoadingFromCache = true;

    // The node is looked up afresh because `docs` was copied before the edit above and still has
    // the old last viewed page.
    activator->activateExistingNode(docs.pages[0].url, *findSiteNodeById(docs.id), docs.pages[0].id);
    EXPECT_EQ(active(), bound.get());
    EXPECT_FALSE(probeWebView.get()) << "a known page takes the probe down";
    EXPECT_EQ(currentSiteNode.get()->id, docs.id);
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(bound->loadedUrls.empty());
    EXPECT_FALSE(isLoadingPage.get()) << "the instant switch ends the loading indication";
    EXPECT_FALSE(isLoadingFromCache.get());
    EXPECT_EQ(activeLiveURL.get(), url("https://docs.test/a")) << "the page on show names itself";
    EXPECT_EQ(activeLiveTitle.get(), std::optional<std::string>("Docs A"));
    EXPECT_EQ(lastViewedPageOf(docs.id), docs.pages[0].id);
    EXPECT_EQ(pageOpenings, 1) << "what covers the page on show hears of the opening";

    // Asked again for the page on show: nothing changes.
    activeLiveURL = url("https://docs.test/a#live");
    activeLiveTitle = std::string("Live");
    // The address and title were just given values that differ from the page's own, so a second
    // activation that wrote them again would show up as a lost "#live" or "Live".
    activator->activateExistingNode(docs.pages[0].url, *findSiteNodeById(docs.id), docs.pages[0].id);
    EXPECT_EQ(activeLiveURL.get(), url("https://docs.test/a#live"));
    EXPECT_EQ(activeLiveTitle.get(), std::optional<std::string>("Live"));
    EXPECT_EQ(active(), bound.get());
}

TEST_F(PageActivatorTest, ABoundWebViewThatMovedOnWithinItsSiteStepsBackThroughItsOwnList) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    auto bound = readyInBackground(docs, 0);
    bound->finishLoad(url("https://docs.test/later"));
    // The list places a directly behind the current page, with nothing ahead, so one step back
    // reaches the wanted page. That explains a single `goBack` and no load.
    bound->setBackForwardList({{url("https://docs.test/a"), "", 1}},
                              platform::BackForwardItem{url("https://docs.test/later"), "", 2}, {});

    activator->activateExistingNode(docs.pages[0].url, *findSiteNodeById(docs.id), docs.pages[0].id);
    EXPECT_EQ(active(), bound.get());
    EXPECT_EQ(bound->goBackCount, 1);
    EXPECT_TRUE(bound->loadedUrls.empty());
    EXPECT_TRUE(opened().empty());
}

TEST_F(PageActivatorTest, ABoundWebViewOnAnotherSiteLosesItsBindingAndANewWebViewLoadsThePage) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    auto stale = readyInBackground(docs, 0);
    stale->finishLoad(url("https://elsewhere.test/"));
    // Set beforehand so the check below can tell that a fresh load clears it.
    isViewingFromCache = true;

    activator->activateExistingNode(docs.pages[0].url, *findSiteNodeById(docs.id), docs.pages[0].id);
    ASSERT_TRUE(active());
    EXPECT_NE(active(), stale.get());
    EXPECT_EQ(active()->loadedUrls, std::vector<std::string>{"https://docs.test/a"});
    EXPECT_EQ(opened(), std::vector<std::string>{"https://docs.test/a"});
    EXPECT_EQ(boundPageOf(docs.id, *registry->getWebViewId(*active())), docs.pages[0].id)
        << "the new web view is the page's";
    // An empty `Uuid` is what the lookup gives for a web view with no page bound in this node.
    EXPECT_EQ(boundPageOf(docs.id, *registry->getWebViewId(*stale)), Uuid()) << "the stale one is not";
    EXPECT_TRUE(isLoadingPage.get());
    EXPECT_FALSE(isViewingFromCache.get());
    EXPECT_TRUE(active()->restoredSessionStates.empty()) << "no state was kept";
    // The page arrives and draws nothing: the page viewer follows the new web view, and a
    // moment later the page is loaded afresh.
    EXPECT_FALSE(activeLiveURL.get());
    active()->finishLoad(url("https://docs.test/a"));
    EXPECT_EQ(activeLiveURL.get(), url("https://docs.test/a")) << "the page viewer follows the new web view";
    active()->scriptResult = 1;
    const auto loadsBefore = active()->loadedUrls;
    // The blank check waits on the manual clock, so nothing happens until it is advanced by the
    // full delay. The recorded loads then go from one entry for a to two.
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds);
    auto loadedAfresh = loadsBefore;
    loadedAfresh.push_back("https://docs.test/a");
    EXPECT_EQ(active()->loadedUrls, loadedAfresh);
}

TEST_F(PageActivatorTest, ANewWebViewWhoseStateWasKeptIsPutBackInsteadOfLoaded) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    auto& pageStates = veil->pageStates.cache;
    pageStates.save(docs.pages[0].id, std::string("reading"), nullptr);
    // The saved state must be settled before the activation looks for it, or the page could be
    // loaded by address instead and the test would depend on timing.
    pageStates.waitUntilIdle();
    activator->activateExistingNode(docs.pages[0].url, docs, docs.pages[0].id);
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->restoredSessionStates, std::vector<std::string>{"reading"});
    EXPECT_EQ(veil->liveViewsHost.cachedViewsLeft, 1) << "a page put back is no copy from the page cache";
    EXPECT_TRUE(active()->loadedUrls.empty());
    EXPECT_TRUE(opened().empty());
    // A page put back from its state is not checked for drawing nothing.
    active()->finishLoad(url("https://docs.test/a"));
    active()->scriptResult = 1;
    const auto loadsBefore = active()->loadedUrls;
    // The same wait that brings a second load for a freshly loaded page must leave this list as it
    // was, still empty.
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds);
    EXPECT_EQ(active()->loadedUrls, loadsBefore);
}

TEST_F(PageActivatorTest, AnAddressOfTheSiteThatIsNoPageOfTheNodeShowsItsLiveWebViewAsItIs) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a", "https://docs.test/b"});
    auto live = readyInBackground(docs, 1);
    // The page id is empty because the address belongs to the site but to no page of the node. The
    // live view shows b, and it is brought forward without being sent to the address asked for.
    activator->activateExistingNode(url("https://docs.test/unfiled"), *findSiteNodeById(docs.id), std::nullopt);
    EXPECT_EQ(active(), live.get());
    EXPECT_TRUE(live->loadedUrls.empty());
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(currentSiteNode.get()->id, docs.id);
    EXPECT_FALSE(isLoadingPage.get());
}

// ---- The page pane's web view -----------------------------------------------------------

TEST_F(PageActivatorTest, WithoutAWebViewThePlaceholderShowsAndTheNodesPageOpensOnTheNextTurn) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a", "https://docs.test/b"});
    // Visiting b makes the ledger's page differ from the node's first one, so the address opened
    // later shows which of them was used.
    visit(docs, 1);
    currentSiteNode = *findSiteNodeById(docs.id);

    EXPECT_EQ(activator->getOrEnsureWebView(), host.fallback);
    EXPECT_TRUE(activator->isCreatingWebView());
    // The second call comes before the queued turn has run. It must return the placeholder without
    // queueing another opening, which the single entry in `opened()` confirms.
    EXPECT_EQ(activator->getOrEnsureWebView(), host.fallback);
    scheduler.runUntilIdle();
    EXPECT_FALSE(activator->isCreatingWebView());
    EXPECT_EQ(opened(), std::vector<std::string>{"https://docs.test/b"}) << "the ledger's page, once";
    EXPECT_EQ(activator->getOrEnsureWebView().get(), active());

    auto probe = std::make_shared<test::FakeWebView>();
    probeWebView = probe;
    EXPECT_EQ(activator->getOrEnsureWebView(), probe) << "a probe covers the page";
}

TEST_F(PageActivatorTest, NoWebViewIsMadeWhileAMapSwitchPutsItsOwnPageBack) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    currentSiteNode = docs;
    activator->setRestoringMapSwitch(true);
    EXPECT_EQ(activator->getOrEnsureWebView(), host.fallback);
    EXPECT_FALSE(activator->isCreatingWebView());
    // Draining the scheduler rules out an opening that was merely put off to a later turn.
    scheduler.runUntilIdle();
    EXPECT_TRUE(opened().empty());
    EXPECT_FALSE(registry->getActiveWebView());
}

// ---- The navigation states' side effects -------------------------------------------------

TEST_F(PageActivatorTest, AFocusedTileShowsItsSiteNodeAndAVisitIsRecorded) {
    const SiteNode first = addSiteNode("One", {"https://one.test/"});
    const SiteNode second = addSiteNode("Two", {"https://two.test/a", "https://two.test/b"});
    // The page on screen has loaded, but the pane still says it loads: every effect
    // looks at the loading indication and ends it.
    show(first);
    const auto maturity = findSiteNodeById(second.id)->maturity;

    isLoadingPage = true;
    activator->handle(NavigationSideEffect::tileFocusChanged(second.pages[1].id, Uuid::random()));
    EXPECT_EQ(currentSiteNode.get()->id, second.id);
    EXPECT_EQ(scrollToSiteNodeId.get(), second.id);
    EXPECT_EQ(lastViewedPageOf(second.id), second.pages[1].id);
    EXPECT_EQ(host.pageFlows, 1);
    EXPECT_EQ(findSiteNodeById(second.id)->maturity, maturity + 1);
    EXPECT_FALSE(isLoadingPage.get());

    isLoadingPage = true;
    // With an unknown page the node on show and the page flow count stay as they were, yet the
    // loading indication still ends, since that step does not depend on finding the page.
    activator->handle(NavigationSideEffect::tileFocusChanged(Uuid::random(), Uuid::random()));
    EXPECT_EQ(currentSiteNode.get()->id, second.id) << "a page the map does not hold changes nothing";
    EXPECT_EQ(host.pageFlows, 1);
    EXPECT_FALSE(isLoadingPage.get());

    isLoadingPage = true;
    activator->handle(NavigationSideEffect::historyPush(first.pages[0].url, first.pages[0].id, first.id));
    ASSERT_TRUE(history->currentEntry());
    EXPECT_EQ(history->currentEntry()->pageId, first.pages[0].id);
    EXPECT_FALSE(isLoadingPage.get());

    // While the page on screen still loads, the indication stays.
    auto* onScreen = active();
    onScreen->load(url("https://one.test/next"));
    // `load` without `finishLoad` leaves the fake web view loading. This guards the premise: the
    // same history push that ended the indication above must now leave it on.
    ASSERT_TRUE(onScreen->isLoading());
    isLoadingPage = true;
    activator->handle(NavigationSideEffect::historyPush(first.pages[0].url, first.pages[0].id, first.id));
    EXPECT_TRUE(isLoadingPage.get());
}

// ---- Opening a site node's page ----------------------------------------------------------

TEST_F(PageActivatorTest, ASiteNodeOpensAtTheTargetElseTheLedgersPageElseItsLastViewedOne) {
    struct Case {
        const char* name;
        std::optional<std::size_t> target;
        std::optional<std::size_t> visited;
        std::size_t opens;
    };
    // The columns are the target, the visited page and the page expected, as indexes into a, b and
    // c. In the first row target 2 beats the ledger's 1, so c opens; without a target b opens;
    // with neither, the new node opens at a.
    const Case cases[] = {
        {"the target", 2, 1, 2},
        {"the ledger's page", std::nullopt, 1, 1},
        {"the last viewed page", std::nullopt, std::nullopt, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string site = "https://site" + std::to_string(++index) + ".test/";
        const SiteNode node = addSiteNode(c.name, {site + "a", site + "b", site + "c"});
        if (c.visited) visit(node, *c.visited);
        // `opened()` keeps growing across the cases, so each one is measured against its own
        // starting count.
        const auto before = opened().size();
        activator->loadPageFromNode(node, c.target ? std::optional<Url>(node.pages[*c.target].url) : std::nullopt,
                                    false);
        ASSERT_TRUE(active());
        EXPECT_EQ(active()->loadedUrls, std::vector<std::string>{node.pages[c.opens].url.absoluteString()});
        EXPECT_EQ(opened().size(), before + 1);
        EXPECT_EQ(currentSiteNode.get()->id, node.id);
    }

    // This node is built by hand and not added to the graph, so looking it up by id finds nothing.
    SiteNode gone({Page(url("https://gone.test/"), "Gone")});
    const auto before = opened();
    activator->loadPageFromNode(gone, std::nullopt, false);
    EXPECT_EQ(opened(), before) << "a node no longer in the map opens nothing";
}

TEST_F(PageActivatorTest, AnInstantSwitchTakesOnlyALiveWebViewShowingThePage) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a", "https://docs.test/b"});
    EXPECT_FALSE(activator->instantActivateIfCached(docs, std::nullopt)) << "no live web view";
    auto live = readyInBackground(docs, 0);
    // A fresh copy is taken after the web view was bound, as `docs` dates from before that.
    const SiteNode bound = *findSiteNodeById(docs.id);
    EXPECT_FALSE(activator->instantActivateIfCached(bound, bound.pages[1].url)) << "it shows another page";
    EXPECT_FALSE(registry->getActiveWebView());
    isLoadingPage = true;
    EXPECT_TRUE(activator->instantActivateIfCached(bound, std::nullopt));
    EXPECT_EQ(active(), live.get());
    EXPECT_FALSE(isLoadingPage.get());
    EXPECT_TRUE(live->loadedUrls.empty());
    EXPECT_TRUE(opened().empty());
}

TEST_F(PageActivatorTest, TheWebViewOnScreenRoamsWithinTheNodeAndTheStepIsRecorded) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    EXPECT_FALSE(activator->roamActiveWebViewToURL(url("https://docs.test/"), docs)) << "nothing on screen";
    auto view = show(docs);
    // Clearing the loads made by `show` leaves the roaming load as the only entry to compare.
    view->loadedUrls.clear();
    activeLiveTitle = std::string("Page A");
    EXPECT_TRUE(activator->roamActiveWebViewToURL(url("https://docs.test/"), docs));
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/"});
    EXPECT_TRUE(opened().empty()) << "no other web view";
    EXPECT_EQ(activeLiveURL.get(), url("https://docs.test/"));
    EXPECT_FALSE(activeLiveTitle.get());
    ASSERT_TRUE(history->currentEntry());
    // The history entry is for the page being left, a, although the web view is already loading
    // the site's root.
    EXPECT_EQ(history->currentEntry()->pageId, docs.pages[0].id) << "Back returns to the node's page";

    const auto maturity = findSiteNodeById(docs.id)->maturity;
    activator->noteUserVisit(docs.id);
    EXPECT_EQ(findSiteNodeById(docs.id)->maturity, maturity + 1);
}
