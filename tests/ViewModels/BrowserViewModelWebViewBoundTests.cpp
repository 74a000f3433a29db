// The bound on live web views through the view model: the pool takes its bound from
// the settings, and a page the view model showed keeps its state when its view is
// released. The bound's own rules are tested in ViewModels/WebViews/LiveWebViewsTests.cpp.

#include "BrowserViewModelFixture.h"

#include "ViewModels/Loading/PageActivator.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

using BrowserViewModelWebViewBound = BrowserViewModelTest;

std::shared_ptr<test::FakeWebView> activeFake(WebViewRegistry& registry) {
    return std::dynamic_pointer_cast<test::FakeWebView>(registry.getActiveWebView());
}

}  // namespace

TEST_F(BrowserViewModelWebViewBound, TheSettingBoundsThePoolAndAReleasedPageKeepsItsStateAndScroll) {
    settings->maxLiveWebViews = 5;
    auto& vm = launch();
    EXPECT_EQ(registry->liveWebViewLimit, 5u) << "the bound of the settings at start";
    settings->maxLiveWebViews = 2;
    EXPECT_EQ(registry->liveWebViewLimit, 2u) << "and each change of it";

    const SiteNode first = addSiteNode("One", {"https://one.test/"});
    const SiteNode second = addSiteNode("Two", {"https://two.test/"});
    const SiteNode third = addSiteNode("Three", {"https://three.test/"});
    vm.activation().activateExistingNode(first.pages[0].url, first, std::nullopt);
    auto released = activeFake(*registry);
    ASSERT_TRUE(released);
    released->finishLoad(first.pages[0].url);
    released->savedSessionState = std::string("one-state");
    released->deferScripts = true;

    vm.activation().activateExistingNode(second.pages[0].url, second, std::nullopt);
    ASSERT_TRUE(registry->getWebViewId(*released)) << "within the bound";
    vm.activation().activateExistingNode(third.pages[0].url, third, std::nullopt);
    ASSERT_FALSE(registry->getWebViewId(*released)) << "released past the bound";
    released->completeScripts(nlohmann::json::array({0, 1500}));
    EXPECT_EQ(released->terminations.size(), 1u);
    pageStates->waitUntilIdle();
    EXPECT_EQ(pageStates->load(first.pages[0].id).interactionState, "one-state");
    EXPECT_EQ(pageStates->load(first.pages[0].id).scroll, (PageStateCache::ScrollPosition{0, 1500}));
}
