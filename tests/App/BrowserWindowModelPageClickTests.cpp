/*
 * Follows a click on a node, a startup tile or a search hit until a page is on screen or the click
 * is turned away. The cases call the root view's handlers, run the manual scheduler, and then read
 * the root state, the current node, the active web view and the loads the fake engine recorded.
 * Several look at the state before the scheduler runs, because part of a click takes effect at
 * once and the rest is queued. Where nothing should open, the cases check that the current node or
 * the number of loads stays as it was.
 */
#include "App/BrowserWindowModelPagesFixture.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "App/Search/MindmapSearchState.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

/// Every address the fake engine's web views were asked to load, in order.
std::vector<std::string> allLoads(const FakeWebViewPlatform& engine) {
    // Addresses are grouped by view, in the order the engine lists its views, and a view that has
    // been destroyed no longer contributes. The cases compare these lists or their sizes before
    // and after a click.
    std::vector<std::string> loads;
    for (const auto& weak : engine.made)
        if (const auto view = weak.lock()) loads.insert(loads.end(), view->loadedUrls.begin(), view->loadedUrls.end());
    return loads;
}

/// Shows the node's page in a live web view that has finished loading it.
platform::WebViewPtr makeLive(BrowserViewModel& model, platform::ManualScheduler& scheduler, const SiteNode& node) {
    // The queue has to run once before the active view is fetched, and again after `finishLoad`,
    // so that what follows from the finished load is done before the caller goes on.
    model.activation().activateExistingNode(node.pages.front().url, node, node.pages.front().id);
    scheduler.runUntilIdle();
    auto view = model.webViewRegistry().getActiveWebView();
    if (auto* fake = dynamic_cast<FakeWebView*>(view.get())) fake->finishLoad(node.pages.front().url);
    scheduler.runUntilIdle();
    return view;
}

TEST_F(BrowserWindowModelPagesTest, AClickWithTheViewerHiddenLoadsAtOnceAndCentresTheNodeOnceTheViewerIsIn) {
    const SiteNode node = addNode({page("https://click.example/", 1)});
    root->setWebViewHidden(true);
    root->clearScrollToSiteNodeTrigger();
    settle();
    const auto maturity = graph().findSiteNode(node.id)->maturity;

    // The scheduler is not run between the click and the first check, which is how a scroll that
    // came too early would be noticed. After the queue has run the page is loading, and 0.3 s
    // later the node is centred.
    root->handlePageClick(node);
    EXPECT_FALSE(root->state().scrollToSiteNodeTrigger);  // not at once: the viewer first takes its room
    scheduler.runUntilIdle();
    EXPECT_EQ(currentId(), node.id);
    EXPECT_FALSE(root->state().isWebViewHidden);
    EXPECT_EQ(allLoads(*engine), std::vector<std::string>{"https://click.example/"});
    EXPECT_EQ(graph().findSiteNode(node.id)->maturity, maturity + 1);
    scheduler.advance(0.3);
    scheduler.runUntilIdle();
    EXPECT_EQ(root->state().scrollToSiteNodeTrigger, node.id);
}

TEST_F(BrowserWindowModelPagesTest, AClickOnALiveNodeSwitchesAtOnceAndASecondClickCancelsTheFirstOnesLoad) {
    const SiteNode first = addNode({page("https://first.example/", 1)});
    const SiteNode second = addNode({page("https://second.example/", 1)});
    const auto firstView = makeLive(*viewModel, scheduler, first);
    const auto secondView = makeLive(*viewModel, scheduler, second);
    // Taken once both pages are live. The same count at the end means that neither click loaded
    // anything again.
    const auto loadsBefore = allLoads(*engine).size();

    // The node is looked up afresh because `first` is a copy made before its page was activated.
    root->handlePageClick(*viewModel->findSiteNodeById(first.id));
    EXPECT_EQ(viewModel->webViewRegistry().getActiveWebView(), firstView);
    EXPECT_EQ(root->state().scrollToSiteNodeTrigger, first.id);  // the viewer was shown: centred at once

    // The second click comes 0.5 s after the first, while the first one's confirming load is still
    // to come; the 2.0 s that follow give it time to act if it were going to.
    scheduler.advance(0.5);
    root->handlePageClick(*viewModel->findSiteNodeById(second.id));
    EXPECT_EQ(viewModel->webViewRegistry().getActiveWebView(), secondView);
    scheduler.advance(2.0);
    scheduler.runUntilIdle();
    // The first click's confirming load found the user elsewhere and left the viewer alone.
    EXPECT_EQ(currentId(), second.id);
    EXPECT_EQ(viewModel->webViewRegistry().getActiveWebView(), secondView);
    EXPECT_EQ(allLoads(*engine).size(), loadsBefore);
}

// A click on a node with no live web view opens its page in a new one: the title bar
// names the page as the view reports it, then the page it moves on to within the site,
// and the load the click began starts no probe of its own.
TEST_F(BrowserWindowModelPagesTest, TheTitleBarFollowsThePageANewWebViewShows) {
    const SiteNode node = addNode({page("https://kites.example/", 1)});
    root->handlePageClick(*viewModel->findSiteNodeById(node.id));
    settle();
    const auto view = viewModel->webViewRegistry().getActiveWebView();
    auto* fake = dynamic_cast<FakeWebView*>(view.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(root->currentPageBarTitle(), "Page https://kites.example/") << "the filed title until the page names itself";

    fake->finishLoad(node.pages.front().url);
    fake->setTitle("Kite Field Notes");
    settle();
    EXPECT_EQ(root->currentPageBarTitle(), "Kite Field Notes");
    EXPECT_EQ(graph().findSiteNode(node.id)->pages.front().title, "Kite Field Notes") << "the page record takes it";

    // One update interval passes before the second title and another after it, so the title's rate
    // limit cannot hide the change.
    scheduler.advance(PageLoader::kTitleUpdateInterval);
    fake->setUrl(Url::parse("https://kites.example/more"));
    fake->setTitle("More Kites");
    scheduler.advance(PageLoader::kTitleUpdateInterval);
    settle();
    EXPECT_EQ(root->currentPageBarTitle(), "More Kites");
    EXPECT_EQ(currentId(), node.id);
    EXPECT_EQ(viewModel->webViewRegistry().getActiveWebView(), view);
    // The move to another page of the same site kept the same view and node, and at no point left
    // a probe behind.
    EXPECT_FALSE(viewModel->probeWebView.get()) << "the click's own load is no navigation of the page";
}

TEST_F(BrowserWindowModelPagesTest, AClickCentresTheCollapsedAncestorAndClosesWhatStoodInPlaceOfThePage) {
    struct Case {
        const char* name;
        bool troughBefore;
        bool chatBefore;
    };
    for (const Case c : {Case{"trough and chat were open", true, true}, Case{"neither was open", false, false}}) {
        SCOPED_TRACE(c.name);
        const SiteNode parent = addNode({page("https://parent.example/", 1)});
        const SiteNode child = addChild(parent, "https://child.example/");
        // Collapsing the parent hides the child on the map, so the scroll has to aim at the parent
        // although the child is what opens.
        graph().toggleSiteNodeCollapsed(parent.id, graph().branches()[branchIndexOf(parent.id)].id);
        root->setPageTroughVisible(c.troughBefore);
        // The chat is opened only when its state differs from what the row wants, since the root
        // view is shared by both rows.
        if (root->state().isChatPanelVisible != c.chatBefore) root->openOrganiseChat("", std::nullopt);
        root->openSettings(std::nullopt);
        // The trough is hidden again after the settings open. In the first row it must still end
        // up visible, so that value has to come from what stood before the settings opened, not
        // from the state at the click.
        root->setPageTroughVisible(false);
        settle();

        root->handlePageClick(*viewModel->findSiteNodeById(child.id));
        // Read before `settle`: the ancestor is centred within the click itself, while the
        // settings are checked once the queue has run.
        EXPECT_EQ(root->state().scrollToSiteNodeTrigger, parent.id);
        settle();
        EXPECT_FALSE(root->state().isShowingSettings);
        EXPECT_EQ(root->state().isPageTroughVisible, c.troughBefore);
        EXPECT_EQ(currentId(), child.id);
    }
}

TEST_F(BrowserWindowModelPagesTest, InThePastClicksAndTilesOfferTheHistoricalPromptAndOpenNothing) {
    const SiteNode node = addNode({page("https://old.example/a", 1), page("https://old.example/tile", 2)});
    const auto maturity = graph().findSiteNode(node.id)->maturity;
    const auto loadsBefore = allLoads(*engine).size();
    scheduler.advance(10);
    root->setViewingPresent(false, Date::now());
    settle();

    root->handlePageClick(node);
    settle();
    ASSERT_TRUE(root->state().historicalPromptPage);
    EXPECT_EQ(root->state().historicalPromptPage->id, node.id);
    ASSERT_TRUE(root->state().historicalPromptBranch);
    EXPECT_EQ(graph().findSiteNode(node.id)->maturity, maturity);
    EXPECT_FALSE(currentId());
    // The first prompt is put away so that the one checked next can only come from the tile.
    root->dismissHistoricalPromptAction();

    // A tile brings back the tile's own page, not the node's default one.
    root->handleStartupTileClick(node.pages[1].id);
    settle();
    ASSERT_TRUE(root->state().historicalPromptPage);
    // `pages[1]` is the second page, `/tile`; the prompt carries its address, while the click on
    // the node earlier named only the node.
    EXPECT_EQ(root->state().historicalPromptTargetPageURL, node.pages[1].url);
    EXPECT_EQ(allLoads(*engine).size(), loadsBefore);
}

TEST_F(BrowserWindowModelPagesTest, APresentTileOpensItsPageAndASearchHitOnAClosedNodeOpensNothing) {
    const SiteNode node = addNode({page("https://tile.example/a", 1), page("https://tile.example/b", 2)});
    root->handleStartupTileClick(node.pages[1].id);
    settle();
    EXPECT_EQ(currentId(), node.id);
    // The tile names the second page, so `/b` must be shown and not the node's first page, `/a`.
    EXPECT_EQ(shownURL(), "https://tile.example/b");

    const SiteNode closed = addNode({page("https://closed.example/", 1)});
    // The node is closed before the hit is built, so the hit stands for a search result whose node
    // can no longer be opened.
    root->handlePrune(closed, false);
    settle();
    search::MindmapSearchResult hit;
    hit.siteNodeId = closed.id;
    hit.pageTitle = "Closed";
    hit.branchName = "Topic";
    // The search is switched on first, so finding it off afterwards shows that taking a hit ends
    // the search even when nothing opens.
    root->toggleSearch();
    root->handleMindmapSearchResult(hit);
    settle();
    EXPECT_FALSE(root->state().isMindmapSearching);
    EXPECT_EQ(currentId(), node.id);
}

}  // namespace
}  // namespace ombrel::test
