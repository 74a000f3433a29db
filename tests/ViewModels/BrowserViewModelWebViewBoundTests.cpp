#include "BrowserViewModelFixture.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

using BrowserViewModelWebViewBound = BrowserViewModelTest;

std::shared_ptr<test::FakeWebView> activeFake(WebViewRegistry& registry) {
    return std::dynamic_pointer_cast<test::FakeWebView>(registry.getActiveWebView());
}

}  // namespace

// A released view's web process ends once the pool has emptied the view: ended
// before, the engine would start a new process for the blank document, and a view the
// program still holds (the page viewer's placeholder, with no page of the map) would
// keep that process for good.
TEST_F(BrowserViewModelWebViewBound, AViewWithNothingToKeepLosesItsProcessAfterThePoolEmptiedIt) {
    auto& vm = launch();
    registry->liveWebViewLimit = 1;
    auto placeholder = std::make_shared<test::FakeWebView>();
    registry->registerWebView(placeholder);
    registry->setWebViewActive(*placeholder, WebViewRegistry::DisplacedWebViewDisposition::keep);
    placeholder->loadHtml("<h1>Start</h1>", Url::parse("about:blank"));

    const SiteNode node = addSiteNode("One", {"https://one.test/"});
    vm.activateExistingNode(node.pages[0].url, node, std::nullopt);
    ASSERT_FALSE(registry->getWebViewId(*placeholder)) << "released past the bound";
    ASSERT_EQ(placeholder->loadedHtml.size(), 2u) << "emptied by the pool";
    EXPECT_TRUE(placeholder->terminations.empty()) << "not before the pool emptied it";
    scheduler.runUntilIdle();
    EXPECT_EQ(placeholder->terminations, std::vector<std::size_t>{2});
}

// A page released with its state is asked where it is scrolled and loses its process
// with the answer; one that never answers (a script that never yields) loses it after
// a few seconds all the same.
TEST_F(BrowserViewModelWebViewBound, AReleasedPageLosesItsProcessWithItsAnswerOrAfterAFewSeconds) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the page answers" : "the page never answers");
        auto& vm = launch();
        registry->liveWebViewLimit = 1;
        const SiteNode first = addSiteNode("One", {"https://one.test/"});
        const SiteNode second = addSiteNode("Two", {"https://two.test/"});
        vm.activateExistingNode(first.pages[0].url, first, std::nullopt);
        auto released = activeFake(*registry);
        ASSERT_TRUE(released);
        released->finishLoad(first.pages[0].url);
        released->savedSessionState = std::string("one-state");
        released->deferScripts = true;

        vm.activateExistingNode(second.pages[0].url, second, std::nullopt);
        ASSERT_FALSE(registry->getWebViewId(*released));
        scheduler.runUntilIdle();
        EXPECT_TRUE(released->terminations.empty()) << "the page is asked first";
        if (answers) {
            released->completeScripts(nlohmann::json::array({0, 1500}));
            EXPECT_EQ(released->terminations.size(), 1u);
        }
        scheduler.advance(4.0);
        EXPECT_EQ(released->terminations.size(), answers ? 1u : 0u);
        scheduler.advance(1.5);
        EXPECT_EQ(released->terminations.size(), 1u) << "once, and no later than the deadline";
        pageStates->waitUntilIdle();
        EXPECT_EQ(pageStates->load(first.pages[0].id).interactionState, "one-state");
        if (answers) {
            EXPECT_EQ(pageStates->load(first.pages[0].id).scroll, (PageStateCache::ScrollPosition{0, 1500}));
        }
    }
}

// The open-topic cap closes the oldest topics while their views are still live: a view
// released after its topic closed keeps the page's state all the same, so bringing the
// topic back (from the map search, long after Back stopped reaching it) shows the page
// where it was.
TEST_F(BrowserViewModelWebViewBound, APageOfATopicClosedMeanwhileKeepsItsStateWhenReleased) {
    auto& vm = launch();
    registry->liveWebViewLimit = 2;
    const SiteNode first = addSiteNode("One", {"https://one.test/"});
    const SiteNode second = addSiteNode("Two", {"https://two.test/"});
    const SiteNode third = addSiteNode("Three", {"https://three.test/"});
    vm.activateExistingNode(first.pages[0].url, first, std::nullopt);
    auto closedView = activeFake(*registry);
    ASSERT_TRUE(closedView);
    closedView->finishLoad(first.pages[0].url);
    closedView->savedSessionState = std::string("one-state");
    closedView->deferScripts = true;
    vm.activateExistingNode(second.pages[0].url, second, std::nullopt);
    activeFake(*registry)->finishLoad(second.pages[0].url);

    for (const auto& branch : graph().branches())
        for (const auto& node : branch.siteNodes)
            if (node.id == first.id) graph().closeBranches({branch.id});
    ASSERT_FALSE(vm.findSiteNodeById(first.id)) << "the first topic is closed";
    ASSERT_TRUE(registry->getWebViewId(*closedView)) << "its view is still live";

    vm.activateExistingNode(third.pages[0].url, third, std::nullopt);
    ASSERT_FALSE(registry->getWebViewId(*closedView)) << "released past the bound";
    closedView->completeScripts(nlohmann::json::array({0, 1500}));
    scheduler.runUntilIdle();
    pageStates->waitUntilIdle();
    const auto kept = pageStates->load(first.pages[0].id);
    EXPECT_EQ(kept.interactionState, "one-state");
    EXPECT_EQ(kept.scroll, (PageStateCache::ScrollPosition{0, 1500}));
}

// A topic brought back is a copy under fresh ids: its pages take the states saved for
// the pages they copy (by address), and only those.
TEST_F(BrowserViewModelWebViewBound, ACopiedPageTakesTheSavedStateOfThePageItCopies) {
    auto& vm = launch();
    SiteNode historical = addSiteNode("One", {"https://one.test/a", "https://one.test/b"});
    pageStates->save(historical.pages[0].id, std::string("a-state"), nullptr);
    pageStates->saveScrollPosition(historical.pages[0].id, {0, 1500});
    SiteNode copy = historical;
    copy.id = Uuid::random();
    for (auto& page : copy.pages) page.id = Uuid::random();

    vm.carryPageStatesToCopy(historical, copy);
    pageStates->waitUntilIdle();
    const auto carried = pageStates->load(copy.pages[0].id);
    EXPECT_EQ(carried.interactionState, "a-state");
    EXPECT_EQ(carried.scroll, (PageStateCache::ScrollPosition{0, 1500}));
    EXPECT_FALSE(pageStates->load(copy.pages[1].id).interactionState) << "nothing was saved for the other page";
    EXPECT_EQ(pageStates->load(historical.pages[0].id).interactionState, "a-state") << "the original keeps its own";
}
