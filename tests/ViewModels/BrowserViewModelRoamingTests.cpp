// Roaming through the view model: the site's front page in the web view on screen, and
// Back from a web view a cold pin opened (the pin opens in a web view of its own).

#include "BrowserViewModelFixture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelRoaming : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }

    void show(const platform::WebViewPtr& view, const SiteNode& node) {
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        registry->setSourceSiteNode(*view, node.id);
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(node.id);
    }

    std::size_t madeViews() const { return engine->made.size(); }
};

}  // namespace

// The site header's way to the site's front page loads it in the web view on screen and
// records the step on the page the site node shows, so Back returns there.
TEST_F(BrowserViewModelRoaming, TheSitesFrontPageLoadsInTheWebViewOnScreenAndIsRecorded) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Site", {"https://site.test/deep/page"});
    const auto front = *Url::parse("https://site.test/");
    EXPECT_FALSE(vm.activation().roamActiveWebViewToURL(front, node)) << "nothing on screen";

    const auto onScreen = bindNewView(node, 0, "https://site.test/deep/page");
    show(onScreen, node);
    const auto views = madeViews();
    const int rows = ledgerRows();
    ASSERT_TRUE(vm.activation().roamActiveWebViewToURL(front, node));
    EXPECT_EQ(fake(onScreen)->loadedUrls.back(), "https://site.test/");
    EXPECT_EQ(madeViews(), views) << "no second web view";
    EXPECT_EQ(vm.activeLiveURL.get()->absoluteString(), "https://site.test/");
    EXPECT_FALSE(vm.activeLiveTitle.get());
    EXPECT_EQ(ledgerRows(), rows + 1);
    EXPECT_EQ(currentLedgerPage(), node.pages[0].id);
}

TEST_F(BrowserViewModelRoaming, BackToAColdOpenerPinKeepsThePageLeftAndNeverReusesItsWebView) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Opener", {"https://opener.test/pin", "https://opener.test/left"});
    vm.pins().togglePagePinned(node.id, node.pages[0].id);
    const auto left = bindNewView(node, 1, "https://opener.test/left");
    show(left, node);
    registry->setOpenerPin(node.pages[0].id, *left);
    ASSERT_FALSE(vm.pins().isLivePin(pageOf(node.id, 0)));

    vm.historyNavigator().activeWebViewGoBack();
    scheduler.runUntilIdle();
    EXPECT_TRUE(fake(left)->loadedUrls.empty()) << "the pin never loads in the web view of the page left";
    EXPECT_TRUE(vm.pins().isLivePin(pageOf(node.id, 1))) << "the page left is kept as a live pin";
    const auto active = registry->getActiveWebView();
    ASSERT_TRUE(active);
    EXPECT_NE(active, left);
    EXPECT_EQ(fake(active)->loadedUrls, std::vector<std::string>{"https://opener.test/pin"});

    // A closed opener is no way back.
    registry->setWebViewActive(*left, WebViewRegistry::DisplacedWebViewDisposition::keep);
    graph().editBranch(branchIndexOf(node.id),
                       [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });
    EXPECT_FALSE(vm.pins().openerBackPage());
}
