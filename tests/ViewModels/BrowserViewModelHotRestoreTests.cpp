#include "BrowserViewModelFixture.h"
#include "Platform/JavaScriptResult.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelHotRestore : public BrowserViewModelTest {
protected:
    test::FakeWebView* active() { return static_cast<test::FakeWebView*>(registry->getActiveWebView().get()); }
};

}  // namespace

TEST_F(BrowserViewModelHotRestore, ALivePageIsSavedAndANewLaunchRestoresItWithoutLoading) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide", "https://docs.test/other"});
    vm.activateExistingNode(node.pages[0].url, node, std::nullopt);
    ASSERT_TRUE(active());
    active()->finishLoad(node.pages[0].url);
    active()->savedSessionState = std::string("back-forward-list");
    // A second page whose view wandered off its page is not saved.
    vm.activateExistingNode(node.pages[1].url, *vm.findSiteNodeById(node.id), std::nullopt);
    active()->finishLoad(*Url::parse("https://elsewhere.test/"));
    active()->savedSessionState = std::string("wrong page");

    test::LogCapture log;
    EXPECT_EQ(vm.captureAllActiveWebViewsForHotRestore(), 1);
    EXPECT_TRUE(log.contains("📸 Hot-restore: sweep saved the state of 1 of 2 bound webviews"));
    EXPECT_TRUE(log.contains("skip capture for"));
    pageStates->waitUntilIdle();
    EXPECT_EQ(PageStateCache(dir / "pagestate").load(node.pages[0].id).interactionState, "back-forward-list");
    EXPECT_FALSE(PageStateCache(dir / "pagestate").load(node.pages[1].id).interactionState);

    // Next launch: the page opens from its saved state, not from the network.
    viewModel.reset();
    launch();
    const auto again = *viewModel->findSiteNodeById(node.id);
    viewModel->activateExistingNode(node.pages[0].url, again, std::nullopt);
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->restoredSessionStates, std::vector<std::string>{"back-forward-list"});
    EXPECT_TRUE(active()->loadedUrls.empty());
}

TEST_F(BrowserViewModelHotRestore, AStateTheEngineRefusesFallsBackToALoad) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    pageStates->save(node.pages[0].id, std::string("stale"), nullptr);
    pageStates->waitUntilIdle();
    engine->onMake = [](test::FakeWebView& view) { view.acceptsSessionState = false; };
    vm.activateExistingNode(node.pages[0].url, node, std::nullopt);
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->restoredSessionStates.size(), 1u);
    EXPECT_EQ(active()->loadedUrls, std::vector<std::string>{"https://docs.test/guide"});
}

TEST_F(BrowserViewModelHotRestore, ThePageLeftIsSavedShortlyAfterTheSiteNodeChanges) {
    auto& vm = launch();
    const SiteNode first = addSiteNode("One", {"https://one.test/"});
    const SiteNode second = addSiteNode("Two", {"https://two.test/"});
    vm.activateExistingNode(first.pages[0].url, first, std::nullopt);
    auto* view = active();
    ASSERT_TRUE(view);
    view->finishLoad(first.pages[0].url);
    view->savedSessionState = std::string("one-state");
    scheduler.runUntilIdle();

    vm.activateExistingNode(second.pages[0].url, second, std::nullopt);
    scheduler.runUntilIdle();
    pageStates->waitUntilIdle();
    EXPECT_FALSE(pageStates->load(first.pages[0].id).interactionState) << "not before 1.2 s";
    scheduler.advance(1.3);
    pageStates->waitUntilIdle();
    EXPECT_EQ(pageStates->load(first.pages[0].id).interactionState, "one-state");
}

TEST_F(BrowserViewModelHotRestore, EachCaptureKeepsTheNewestStateWithTheImageTakenOfIt) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    vm.activateExistingNode(node.pages[0].url, node, std::nullopt);
    auto* view = active();
    ASSERT_TRUE(view);
    view->finishLoad(node.pages[0].url);
    test::FakeWebViewHost window;
    window.addWebView(*view);
    ASSERT_TRUE(view->host());
    const Uuid page = node.pages[0].id;
    auto saved = [&] {
        pageStates->waitUntilIdle();
        return pageStates->load(page);
    };

    // The window closes: the state and its image are kept.
    view->savedSessionState = std::string("reading");
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("image of reading");
    vm.captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved().interactionState, "reading");
    EXPECT_EQ(saved().snapshot, "JPEG:image of reading");

    // Then the program ends: no image can be taken any more, and the one kept stays.
    view->deferSnapshots = true;
    vm.captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved().interactionState, "reading");
    EXPECT_EQ(saved().snapshot, "JPEG:image of reading");

    // Two captures whose images come late: the older image never brings its older state back.
    view->savedSessionState = std::string("scrolled");
    vm.captureAllActiveWebViewsForHotRestore();
    view->savedSessionState = std::string("scrolled further");
    vm.captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved().interactionState, "scrolled further");
    view->completeSnapshots(std::make_shared<test::FakeWebViewImage>("late image"));
    EXPECT_EQ(saved().interactionState, "scrolled further");
    EXPECT_EQ(saved().snapshot, "JPEG:late image");
}

TEST(BrowserViewModelScrollPosition, OnlySoundAnswersOfAPageCount) {
    struct Case {
        const char* name;
        platform::JavaScriptResult result;
        std::optional<PageStateCache::ScrollPosition> expected;
    };
    const std::vector<Case> cases = {
        {"two numbers", {nlohmann::json::array({0, 1500.5}), std::nullopt}, PageStateCache::ScrollPosition{0, 1500.5}},
        {"the top is nothing to keep", {nlohmann::json::array({0, 0}), std::nullopt}, std::nullopt},
        {"an error", {nlohmann::json(), std::string("no page")}, std::nullopt},
        {"not an array", {nlohmann::json(1500), std::nullopt}, std::nullopt},
        {"three numbers", {nlohmann::json::array({1, 2, 3}), std::nullopt}, std::nullopt},
        {"text", {nlohmann::json::array({"0", "1500"}), std::nullopt}, std::nullopt},
        {"negative", {nlohmann::json::array({-5, 100}), std::nullopt}, std::nullopt},
        {"past any page", {nlohmann::json::array({0, 1e12}), std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserViewModel::scrollPositionFrom(c.result), c.expected);
    }
}
