// Page loading and activation through the real view model: the wiring of the page
// loader and the page activator to the probes, the pool, the veil and the ledger. Their
// own rules are tested in ViewModels/Loading/ against fake hosts.

#include "BrowserViewModelFixture.h"

#include "Services/Navigation/NavigationLedger.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelLoading : public BrowserViewModelTest {
protected:
    test::FakeWebView* probe() { return static_cast<test::FakeWebView*>(viewModel->probeWebView.get().get()); }
    test::FakeWebView* active() { return static_cast<test::FakeWebView*>(registry->getActiveWebView().get()); }
    // Runs what is already queued, moves the manual clock, then runs what the timers that came due
    // have queued in turn.
    void tick(double seconds) {
        scheduler.runUntilIdle();
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }
};

}  // namespace

TEST_F(BrowserViewModelLoading, ATypedAddressLoadsInAProbeAndIsFiledAsATopicOnShow) {
    auto& vm = launch();
    vm.loader().loadURL("https://www.first.test/", true, std::string("first"));
    auto* view = probe();
    ASSERT_TRUE(view);
    EXPECT_TRUE(vm.isLoadingPage.get());
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://www.first.test/"});
    // Set before the load finishes, so that a script run on the finished page already gets this
    // answer.
    view->scriptResult = "5:100";
    view->setTitle("First");
    view->finishLoad(*Url::parse("https://www.first.test/"));
    // The result is read only after the clock has moved 0.7 seconds past the finished load and the
    // queued work has run.
    tick(0.7);
    const auto filed = vm.currentSiteNode.get();
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->url(), *Url::parse("https://www.first.test/"));
    EXPECT_EQ(filed->originSearchQuery, std::optional<std::string>("first"));
    EXPECT_FALSE(vm.probeWebView.get()) << "the probe is the page on screen now";
    EXPECT_EQ(registry->getActiveWebView().get(), view);
    EXPECT_EQ(vm.history().currentEntry()->siteNodeId, filed->id);
    EXPECT_FALSE(vm.newSearchRestore) << "nothing left to roll back";
}

TEST_F(BrowserViewModelLoading, AKnownPageWithALiveWebViewSwitchesToItAtOnce) {
    auto& vm = launch();
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    const SiteNode other = addSiteNode("Other", {"https://other.test/"});
    vm.activation().activateExistingNode(docs.pages[0].url, docs, docs.pages[0].id);
    auto* first = active();
    ASSERT_TRUE(first);
    first->finishLoad(docs.pages[0].url);
    vm.activation().activateExistingNode(other.pages[0].url, other, other.pages[0].id);
    // The first view must have left the screen here, or its return below would prove nothing.
    ASSERT_NE(active(), first);
    active()->finishLoad(other.pages[0].url);
    tick(0.1);

    // `docs` is a copy taken before either page was opened, so the node is looked up again to hand
    // over what the map holds now.
    vm.activation().activateExistingNode(docs.pages[0].url, *vm.findSiteNodeById(docs.id), docs.pages[0].id);
    EXPECT_EQ(active(), first) << "its own web view comes back";
    EXPECT_EQ(first->loadedUrls.size(), 1u) << "without loading again";
    EXPECT_FALSE(vm.isLoadingPage.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, docs.id);
}

TEST_F(BrowserViewModelLoading, AFailedLoadOnScreenEndsTheLoadingIndicationAndTheVeil) {
    auto& vm = launch();
    vm.loader().loadURL("https://a.test/");
    ASSERT_TRUE(vm.isLoadingPage.get());
    vm.linkVeil().begin(false);
    // This view is neither the probe nor the active one, so its failure must leave the loading
    // state alone. The probe's own failure, reported next, ends all three parts of that state: the
    // flag, the veil and the start time.
    auto other = std::make_shared<test::FakeWebView>();
    vm.loader().webViewDidFailLoad(*other);
    EXPECT_TRUE(vm.isLoadingPage.get()) << "a view that is not on screen";
    vm.loader().webViewDidFailLoad(*vm.probeWebView.get());
    EXPECT_FALSE(vm.isLoadingPage.get());
    EXPECT_FALSE(vm.linkVeil().isLinkNavigationLoading.get());
    EXPECT_FALSE(vm.loader().loadingStartTime().has_value());
}

TEST_F(BrowserViewModelLoading, PublishedValuesAnnounceAtOnceAndDeliverOnTheNextTurn) {
    auto& vm = launch();
    // What start-up publishes, the flags the ledger's read on the store's thread sets included.
    while (!vm.navigationLedger().isLoaded() && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
    // Runs the queue once more before connecting, so that no delivery left from start-up lands in
    // `delivered`.
    scheduler.runUntilIdle();
    ASSERT_TRUE(vm.navigationLedger().isLoaded());
    std::vector<bool> announced;
    std::vector<bool> delivered;
    auto a = vm.historyNavigator().canNavigateBack.willChange().connect([&](bool v) { announced.push_back(v); });
    auto d = vm.historyNavigator().canNavigateBack.changed().connect([&](bool v) { delivered.push_back(v); });
    vm.historyNavigator().canNavigateBack = true;
    // The same value is assigned twice on purpose: an assignment that changes nothing is still
    // announced and delivered, so both lists end as {true, true}. The announcement comes within
    // the assignment, while the delivery waits until the scheduler runs.
    vm.historyNavigator().canNavigateBack = true;
    EXPECT_EQ(announced, (std::vector<bool>{true, true}));
    EXPECT_TRUE(delivered.empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(delivered, (std::vector<bool>{true, true}));
}

