#include "BrowserViewModelFixture.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelPrewarm : public BrowserViewModelTest {};

}  // namespace

TEST_F(BrowserViewModelPrewarm, WebPagesWarmOffScreenBoundToTheirPageAndLocalFilesDoNot) {
    auto& vm = launch();
    const SiteNode web = addSiteNode("Web", {"https://warm.test/a"});
    const SiteNode local = addSiteNode("Local", {"file:///home/user/private.html"});
    const Uuid webTopic = graph().branches()[branchIndexOf(web.id)].id;
    const Uuid localTopic = graph().branches()[branchIndexOf(local.id)].id;

    vm.enqueuePrewarm(web.pages[0].id, web.id, webTopic);
    vm.enqueuePrewarm(local.pages[0].id, local.id, localTopic);
    EXPECT_EQ(registry->entryCount(), 0u) << "prewarms run on a later turn";
    scheduler.runUntilIdle();

    const auto bound = vm.findSiteNodeById(web.id)->pages[0].boundWebViewId;
    ASSERT_TRUE(bound);
    auto view = registry->getWebView(*bound);
    ASSERT_TRUE(view);
    EXPECT_EQ(static_cast<test::FakeWebView*>(view.get())->loadedUrls, std::vector<std::string>{"https://warm.test/a"});
    EXPECT_TRUE(registry->isBackgroundLoad(*view));
    EXPECT_NE(registry->getActiveWebView(), view);
    EXPECT_FALSE(vm.findSiteNodeById(local.id)->pages[0].boundWebViewId);
    EXPECT_EQ(registry->entryCount(), 1u);

    // A page already live in its bound view is left alone.
    static_cast<test::FakeWebView*>(view.get())->finishLoad(*Url::parse("https://warm.test/a"));
    EXPECT_FALSE(vm.loadPageInBackground(vm.findSiteNodeById(web.id)->pages[0], *vm.findSiteNodeById(web.id)));
}

TEST_F(BrowserViewModelPrewarm, NoMoreThanTheBoundOfWebViewsIsKeptWarm) {
    auto& vm = launch();
    std::vector<SiteNode> nodes;
    for (std::size_t i = 0; i < BrowserViewModel::kMaxWarmWebViews + 2; ++i)
        nodes.push_back(addSiteNode("T" + std::to_string(i), {"https://warm" + std::to_string(i) + ".test/"}));
    std::size_t warmed = 0;
    test::LogCapture log;
    for (const auto& node : nodes)
        if (vm.loadPageInBackground(node.pages[0], node)) ++warmed;
    EXPECT_EQ(warmed, BrowserViewModel::kMaxWarmWebViews);
    EXPECT_EQ(log.count("Prewarm skipped"), 2u);

    // Showing a warm page frees its place.
    const auto shown = vm.findSiteNodeById(nodes[0].id);
    vm.activateExistingNode(shown->pages[0].url, *shown, std::nullopt);
    EXPECT_TRUE(vm.loadPageInBackground(nodes.back().pages[0], nodes.back()));
}
