// Hot restore through the view model: a page kept when the window goes comes back in
// the next launch from its saved state, the page left is kept as the site node on show
// changes, and a state the engine refuses falls back to a load. The live web views'
// own rules are tested in ViewModels/WebViews/LiveWebViewsTests.cpp.

#include "BrowserViewModelFixture.h"

#include "ViewModels/Loading/PageActivator.h"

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
    vm.activation().activateExistingNode(node.pages[0].url, node, std::nullopt);
    ASSERT_TRUE(active());
    active()->finishLoad(node.pages[0].url);
    active()->savedSessionState = std::string("back-forward-list");
    // A second page whose view wandered off its page is not saved.
    vm.activation().activateExistingNode(node.pages[1].url, *vm.findSiteNodeById(node.id), std::nullopt);
    active()->finishLoad(*Url::parse("https://elsewhere.test/"));
    active()->savedSessionState = std::string("wrong page");

    // The program ends.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::applicationWillTerminate);
    pageStates->waitUntilIdle();
    EXPECT_EQ(PageStateCache(dir / "pagestate").load(node.pages[0].id).interactionState, "back-forward-list");
    EXPECT_FALSE(PageStateCache(dir / "pagestate").load(node.pages[1].id).interactionState);

    // Next launch: the page opens from its saved state, not from the network.
    viewModel.reset();
    launch();
    const auto again = *viewModel->findSiteNodeById(node.id);
    viewModel->activation().activateExistingNode(node.pages[0].url, again, std::nullopt);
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
    vm.activation().activateExistingNode(node.pages[0].url, node, std::nullopt);
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->restoredSessionStates.size(), 1u);
    EXPECT_EQ(active()->loadedUrls, std::vector<std::string>{"https://docs.test/guide"});
}

TEST_F(BrowserViewModelHotRestore, ThePageLeftIsSavedShortlyAfterTheSiteNodeChanges) {
    auto& vm = launch();
    const SiteNode first = addSiteNode("One", {"https://one.test/"});
    const SiteNode second = addSiteNode("Two", {"https://two.test/"});
    vm.activation().activateExistingNode(first.pages[0].url, first, std::nullopt);
    auto* view = active();
    ASSERT_TRUE(view);
    view->finishLoad(first.pages[0].url);
    view->savedSessionState = std::string("one-state");
    scheduler.runUntilIdle();
    vm.liveWebViews().previewScreenshot = std::string("png");
    vm.liveWebViews().isHotRestoring = true;

    vm.activation().activateExistingNode(second.pages[0].url, second, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_FALSE(vm.liveWebViews().previewScreenshot.get()) << "a restore preview belongs to the node left";
    EXPECT_FALSE(vm.liveWebViews().isHotRestoring.get());
    pageStates->waitUntilIdle();
    EXPECT_FALSE(pageStates->load(first.pages[0].id).interactionState) << "not before 1.2 s";
    scheduler.advance(1.3);
    pageStates->waitUntilIdle();
    EXPECT_EQ(pageStates->load(first.pages[0].id).interactionState, "one-state");
}

// Once the map is in, the saved states of pages no map holds any more go; those of its
// pages stay. A launch that finds no page at all (a map it could not read) drops none.
TEST_F(BrowserViewModelHotRestore, ALaunchDropsTheSavedStatesOfPagesNoMapHolds) {
    const Uuid orphan = Uuid::random();
    pageStates->save(orphan, std::string("state of a page gone"), nullptr);
    pageStates->waitUntilIdle();
    launch();
    scheduler.runUntilIdle();
    pageStates->waitUntilIdle();
    EXPECT_TRUE(std::filesystem::exists((dir / "pagestate" / orphan.toString()))) << "an empty map drops nothing";

    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide"});
    pageStates->save(node.pages[0].id, std::string("state of a page kept"), nullptr);
    pageStates->waitUntilIdle();
    launch();
    scheduler.runUntilIdle();
    pageStates->waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists((dir / "pagestate" / orphan.toString())));
    EXPECT_EQ(PageStateCache(dir / "pagestate").load(node.pages[0].id).interactionState, "state of a page kept");
}
