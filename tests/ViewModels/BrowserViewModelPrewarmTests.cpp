// Prewarm through the view model: the page loads by the page loader's load path, in
// a web view of the pool bound to it, and only web pages load unasked. The bound on
// warm views is tested in ViewModels/WebViews/LiveWebViewsTests.cpp.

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

    vm.liveWebViews().enqueuePrewarm(web.pages[0].id, web.id, webTopic);
    vm.liveWebViews().enqueuePrewarm(local.pages[0].id, local.id, localTopic);
    EXPECT_EQ(registry->entryCount(), 0u) << "prewarms run on a later turn";
    scheduler.runUntilIdle();

    const auto bound = vm.findSiteNodeById(web.id)->pages[0].boundWebViewId;
    ASSERT_TRUE(bound);
    auto view = registry->getWebView(*bound);
    ASSERT_TRUE(view);
    EXPECT_EQ(static_cast<test::FakeWebView*>(view.get())->loadedUrls, std::vector<std::string>{"https://warm.test/a"});
    EXPECT_TRUE(registry->isBackgroundLoad(*view));
    EXPECT_TRUE(vm.navStateStore().state(*bound)) << "registered with a navigation state";
    EXPECT_NE(registry->getActiveWebView(), view);
    EXPECT_FALSE(vm.findSiteNodeById(local.id)->pages[0].boundWebViewId);
    EXPECT_EQ(registry->entryCount(), 1u);

    // A page already live in its bound view is left alone.
    static_cast<test::FakeWebView*>(view.get())->finishLoad(*Url::parse("https://warm.test/a"));
    EXPECT_FALSE(vm.liveWebViews().loadPageInBackground(vm.findSiteNodeById(web.id)->pages[0],
                                                        *vm.findSiteNodeById(web.id)));
}
