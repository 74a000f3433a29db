/*
 * Checks what disappears and what comes on screen when pages and site nodes are closed or pruned,
 * and which web view a pinned page opens in. A test builds nodes through the fixture, puts one on
 * screen with open, calls a method of root and lets settle run before it looks at the nodes, the
 * page shown and the deleted rows. The nodes held by a test are copies that do not follow later
 * changes, so the current ones are looked up by id.
 */
#include "App/BrowserWindowModelPagesFixture.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

#include <future>

namespace ombrel::test {
namespace {

TEST_F(BrowserWindowModelPagesTest, ClosingAPageShowsTheNextPageOfItsSiteNodeOnlyWhenItWasOnScreen) {
    struct Case {
        const char* name;
        std::vector<Page> pages;
        std::size_t current;
        std::size_t closed;
        std::string expectedShown;
    };
    // The number given with each page is its visit time. In the second case closing /1 leaves the
    // times 1 and 2, so /3 with 2 is shown although /2 is stored before it. In the third both
    // pages left have 2, and the stored order decides for /2.
    const std::vector<Case> cases = {
        {"another page of the node: the viewer stays",
         {page("https://a.example/1", 1), page("https://a.example/2", 3), page("https://a.example/3", 2)}, 0, 2,
         "https://a.example/1"},
        {"the page on screen: the one visited most recently comes next",
         {page("https://a.example/1", 3), page("https://a.example/2", 1), page("https://a.example/3", 2)}, 0, 0,
         "https://a.example/3"},
        {"two left visited at one moment: the one stored first",
         {page("https://a.example/1", 5), page("https://a.example/2", 2), page("https://a.example/3", 2)}, 0, 0,
         "https://a.example/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode node = addNode(c.pages, c.current);
        open(node, c.current);
        const Uuid closedId = node.pages[c.closed].id;
        // The node is looked up again because opening it may have changed it since addNode
        // returned this copy.
        root->closePage(closedId, *viewModel->findSiteNodeById(node.id));
        settle();
        EXPECT_EQ(currentId(), node.id);
        EXPECT_EQ(shownURL(), c.expectedShown);
        const auto after = viewModel->findSiteNodeById(node.id);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->activePages().size(), 2u);
        EXPECT_FALSE(after->findPage(c.pages[c.closed].url));
        // The page has to go from the stored rows as well as from the node held in memory.
        EXPECT_TRUE(pageRowDeleted(closedId));
    }
}

TEST_F(BrowserWindowModelPagesTest, ClosingTheOnlyPageRemovesTheSiteNodeAndAnUnknownPageChangesNothing) {
    const SiteNode node = addNode({page("https://solo.example/", 1)});
    open(node);
    // A random id belongs to no page. The node has a single page, so treating any id as that page
    // would remove the whole node.
    root->closePage(Uuid::random(), node);
    settle();
    ASSERT_TRUE(viewModel->findSiteNodeById(node.id));
    EXPECT_EQ(viewModel->findSiteNodeById(node.id)->activePages().size(), 1u);
    EXPECT_EQ(currentId(), node.id) << "an unknown page changes nothing";

    root->closePage(node.pages.front().id, node);
    settle();
    EXPECT_FALSE(viewModel->findSiteNodeById(node.id));
    EXPECT_FALSE(currentId());
    EXPECT_TRUE(pageRowDeleted(node.pages.front().id));
}

TEST_F(BrowserWindowModelPagesTest, PruningMovesTheViewerOnAndResetsTheMapOnlyWhenNothingIsLeftOnScreen) {
    // The current node with a parent and no history to go back to: the parent's page loads.
    const SiteNode parent = addNode({page("https://parent.example/", 1)});
    const SiteNode child = addChild(parent, "https://child.example/");
    open(child);
    root->handlePrune(child, false);
    settle();
    EXPECT_FALSE(viewModel->findSiteNodeById(child.id));
    EXPECT_EQ(currentId(), parent.id);
    EXPECT_EQ(shownURL(), "https://parent.example/");
    // Moving on to the parent asks the map to scroll to it, which is a separate signal from the
    // reset checked next.
    EXPECT_EQ(root->state().scrollToSiteNodeTrigger, parent.id);
    EXPECT_FALSE(root->state().shouldResetView);

    // A node other than the current one: the map view is left alone.
    const SiteNode other = addNode({page("https://other.example/", 1)});
    root->handlePrune(other, false);
    settle();
    EXPECT_FALSE(viewModel->findSiteNodeById(other.id));
    // The parent became current in the first step and has to stay so here, because the last step
    // prunes it as the node on screen.
    EXPECT_EQ(currentId(), parent.id);
    EXPECT_FALSE(root->state().shouldResetView);

    // The current node without history or parent: nothing stays current and the map re-fits.
    root->handlePrune(parent, false);
    settle();
    EXPECT_FALSE(currentId());
    EXPECT_TRUE(root->state().shouldResetView);
}

TEST_F(BrowserWindowModelPagesTest, CloseCurrentPageWithoutPinsPrunesTheSiteNodeAloneAndItsChildrenStay) {
    const SiteNode parent = addNode({page("https://parent.example/", 1)});
    const SiteNode child = addChild(parent, "https://child.example/");
    open(parent);
    root->closeCurrentPage();
    settle();
    EXPECT_FALSE(viewModel->findSiteNodeById(parent.id));
    const auto survivor = viewModel->findSiteNodeById(child.id);
    ASSERT_TRUE(survivor);
    // The child's link to its parent is cleared, so it does not point to a node that is gone.
    EXPECT_FALSE(survivor->parentId);
}

TEST_F(BrowserWindowModelPagesTest, CloseCurrentPageGoesBackToThePageBeforeEvenIfItsSiteNodeIsNotWrittenYet) {
    // The page before is on a site node made a moment ago, whose rows still wait for the
    // map's store (busy with an earlier write) when the page on screen is closed.
    const SiteNode shown = addNode({page("https://shown.example/", 1)});
    open(shown);
    std::promise<void> release;
    // This job keeps the store busy until the promise is fulfilled, so writes queued after it have
    // to wait. A shared future can be copied along with the lambda, which a plain one cannot. If
    // an ASSERT ends the test early, the promise's destructor makes the future ready too, and the
    // job does not hang.
    graph().persistence().runInBackground([held = release.get_future().share()] { held.wait(); });
    SiteNode fresh({page("https://fresh.example/", 2)});
    fresh.lastViewedPageId = fresh.pages.front().id;
    graph().createNewBranch("Fresh", fresh);
    // Opening the new node and then the first one again makes the new node the place to go back
    // to.
    open(*viewModel->findSiteNodeById(fresh.id));
    open(shown);
    ASSERT_EQ(currentId(), shown.id);

    root->closeCurrentPage();
    settle();
    // The store is released only after settle, so the close has to find the new node while its
    // rows are still unwritten.
    release.set_value();
    EXPECT_FALSE(viewModel->findSiteNodeById(shown.id));
    EXPECT_EQ(currentId(), fresh.id);
    EXPECT_EQ(shownURL(), "https://fresh.example/");
}

TEST_F(BrowserWindowModelPagesTest, CloseCurrentPageWithPinsClosesThePinOnScreenOrMakesWayForTheLatestPin) {
    // An unpinned page on screen and two pins: the pin made later shows, nothing is removed.
    const SiteNode node = addNode({page("https://pins.example/free", 9), page("https://pins.example/early", 1, 1),
                                   page("https://pins.example/late", 2, 5)});
    // The unpinned page has the latest visit time, 9, and is on screen. With pins in the node,
    // closing it only switches to a pin, which is why all three pages are still counted below.
    open(node, 0);
    root->closeCurrentPage();
    settle();
    EXPECT_EQ(shownURL(), "https://pins.example/late");
    EXPECT_EQ(root->state().scrollToSiteNodeTrigger, node.id);
    EXPECT_EQ(viewModel->findSiteNodeById(node.id)->activePages().size(), 3u);

    // The pinned page on screen is closed; the node keeps its other pages.
    root->clearScrollToSiteNodeTrigger();
    // The address on screen is set by hand to the later pin, so the second close starts from a
    // pinned page and removes it, where the first only made way.
    viewModel->activeLiveURL = node.pages[2].url;
    root->closeCurrentPage();
    settle();
    const auto after = viewModel->findSiteNodeById(node.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->activePages().size(), 2u);
    EXPECT_FALSE(after->findPage(node.pages[2].url));
    EXPECT_TRUE(pageRowDeleted(node.pages[2].id));
}

TEST_F(BrowserWindowModelPagesTest, APinnedPageOpensItsOwnWebViewOrLoadsInTheOneOnScreen) {
    const SiteNode node = addNode({page("https://tiles.example/free", 9), page("https://tiles.example/cold", 1, 1),
                                   page("https://tiles.example/live", 2, 5)});
    open(node, 0);
    auto& registry = viewModel->webViewRegistry();
    const auto onScreen = registry.getActiveWebView();
    ASSERT_TRUE(onScreen);
    // The cast relies on the fixture's engine making FakeWebView objects. finishLoad plays the
    // part of the page arriving at its address.
    static_cast<FakeWebView*>(onScreen.get())->finishLoad(node.pages[0].url);
    // The live pin has a web view of its own, showing it.
    auto own = engine->makeWebView({});
    // Registering the view yields the id that ties it to the page and its node; this is what makes
    // the third page a live pin.
    graph().bindWebView(registry.registerWebView(own), node.pages[2].id, node.id);
    static_cast<FakeWebView*>(own.get())->finishLoad(node.pages[2].url);
    // Counted after the pin's own view was made, so an equal count later means that neither
    // activation created another one.
    const auto views = engine->made.size();

    // A cold pin loads in the web view on screen, which keeps its page: no new web view.
    root->activatePinnedPage(*viewModel->findSiteNodeById(node.id)->findPage(node.pages[1].url),
                             *viewModel->findSiteNodeById(node.id));
    settle();
    EXPECT_EQ(registry.getActiveWebView(), onScreen);
    EXPECT_EQ(static_cast<FakeWebView*>(onScreen.get())->loadedUrls.back(), "https://tiles.example/cold");
    EXPECT_EQ(engine->made.size(), views);
    EXPECT_EQ(root->state().scrollToSiteNodeTrigger, node.id);
    EXPECT_EQ(currentLedgerPage(), node.pages[1].id);

    // A live pin is switched to at once; the web view it replaces stays as the pin of
    // the page it shows now.
    static_cast<FakeWebView*>(onScreen.get())->finishLoad(node.pages[1].url);
    // The page and node are fetched again because the copy in node dates from before the web view
    // was bound and does not know of it.
    root->activatePinnedPage(*viewModel->findSiteNodeById(node.id)->findPage(node.pages[2].url),
                             *viewModel->findSiteNodeById(node.id));
    settle();
    EXPECT_EQ(registry.getActiveWebView(), own);
    // Nothing was ever asked to load in the pin's own view, so switching to it keeps the page as
    // it was and does not reload it.
    EXPECT_TRUE(static_cast<FakeWebView*>(own.get())->loadedUrls.empty());
    EXPECT_EQ(engine->made.size(), views);
    const auto cold = viewModel->findSiteNodeById(node.id)->findPage(node.pages[1].url);
    // The replaced view first showed the free page and then the cold one; it is bound to the page
    // it shows now.
    EXPECT_EQ(cold->boundWebViewId, registry.getWebViewId(*onScreen));
    EXPECT_TRUE(viewModel->pins().isLivePin(*cold));
}

TEST_F(BrowserWindowModelPagesTest, ClosingSiblingsTakesTheirSubtreesAndKeepsTheNodeAndItsParent) {
    const SiteNode parent = addNode({page("https://root.example/", 1)});
    const SiteNode kept = addChild(parent, "https://kept.example/");
    const SiteNode sibling = addChild(parent, "https://sibling.example/");
    // The nephew sits under the sibling and not beside the kept node, so it goes only if closing a
    // sibling takes the whole subtree.
    const SiteNode nephew = addChild(sibling, "https://nephew.example/");
    open(kept);
    root->handleCloseSiblings(kept);
    settle();
    EXPECT_TRUE(viewModel->findSiteNodeById(parent.id));
    EXPECT_TRUE(viewModel->findSiteNodeById(kept.id));
    EXPECT_FALSE(viewModel->findSiteNodeById(sibling.id));
    EXPECT_FALSE(viewModel->findSiteNodeById(nephew.id));
    EXPECT_EQ(currentId(), kept.id);
    EXPECT_FALSE(root->state().shouldResetView);
}

}  // namespace
}  // namespace ombrel::test
