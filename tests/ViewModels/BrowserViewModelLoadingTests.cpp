#include "BrowserViewModelFixture.h"

#include "Platform/NotificationCenter.h"
#include "Services/Navigation/NavigationLedger.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelLoading : public BrowserViewModelTest {
protected:
    test::FakeWebView* probe() { return static_cast<test::FakeWebView*>(viewModel->probeWebView.get().get()); }
};

}  // namespace

TEST_F(BrowserViewModelLoading, AutomationLoadsOnlyWebPagesAndTheUserAlsoLocalFiles) {
    using R = PageLoader::LoadRequester;
    struct Case {
        const char* url;
        R requester;
        bool loads;
    };
    const Case cases[] = {
        {"https://example.test/page?q=1", R::automation, true},
        {"http://127.0.0.1:8080/a.html", R::automation, true},
        {"file:///etc/passwd", R::automation, false},
        {"javascript:alert(1)", R::automation, false},
        {"ombrel-doc://x", R::automation, false},
        {"file:///home/user/saved.mhtml", R::user, true},
        {"https://example.test/", R::user, true},
        {"javascript:alert(1)", R::user, false},
    };
    auto& vm = launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        vm.probeWebView = nullptr;
        vm.loader().loadURL(c.url, false, std::nullopt, c.requester);
        if (!c.loads) {
            EXPECT_FALSE(vm.probeWebView.get());
            continue;
        }
        ASSERT_TRUE(probe());
        EXPECT_EQ(probe()->loadedUrls.back(), c.url);
        EXPECT_TRUE(registry->getProbe(*probe()));
        EXPECT_TRUE(vm.isLoadingPage.get());
    }
}

TEST_F(BrowserViewModelLoading, ANewSearchRecordsWhatToRollBackAndAFollowingClickKeepsIt) {
    auto& vm = launch();
    const SiteNode file = addSiteNode("Files", {"file:///home/user/notes.html"});
    vm.currentSiteNode = file;

    vm.loader().loadURL("https://search.test/?q=cats", true, std::string("cats"));
    ASSERT_TRUE(vm.newSearchRestore);
    EXPECT_EQ(vm.newSearchRestore->priorSiteNodeId, file.id);
    EXPECT_EQ(vm.newSearchRestore->typedQuery, "cats");
    auto info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewSearch);
    EXPECT_EQ(info->clickedFromHost, "");
    EXPECT_FALSE(info->originSiteNodeId);

    vm.loader().loadURL("https://other.test/", false);
    info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->clickedFromHost, "filesystem");
    EXPECT_EQ(info->originSiteNodeId, file.id);
    EXPECT_EQ(vm.newSearchRestore->typedQuery, "cats") << "a plain load leaves the rollback record";

    vm.loader().loadURL("not a url at all", true);
    EXPECT_EQ(vm.newSearchRestore->typedQuery, "cats");
}

TEST_F(BrowserViewModelLoading, FindExistingSiteNodeTakesOnlyLiveRootsOfTheSameSiteAndSubtopic) {
    auto& vm = launch();
    const SiteNode root = addSiteNode("News", {"https://www.news.test/a"});
    const SiteNode other = addSiteNodeBeside(root, "https://elsewhere.test/");
    const auto branchId = graph().branches()[branchIndexOf(root.id)].id;

    EXPECT_EQ(vm.loader().findExistingSiteNode("https://live.news.test/b", branchId, std::nullopt)->id, root.id);
    EXPECT_EQ(vm.loader().findExistingSiteNode("https://elsewhere.test/x", branchId, std::nullopt)->id, other.id);
    EXPECT_FALSE(vm.loader().findExistingSiteNode("https://news.test/", branchId, Uuid::random()));
    EXPECT_FALSE(vm.loader().findExistingSiteNode("https://unknown.test/", branchId, std::nullopt));
    graph().editBranch(branchIndexOf(root.id), [](Branch& b) { b.siteNodes[0].deletedAt = Date::now(); });
    EXPECT_FALSE(vm.loader().findExistingSiteNode("https://news.test/", branchId, std::nullopt));
}

TEST_F(BrowserViewModelLoading, TheHardReloadFlagBelongsToTheWebViewItWasSetFor) {
    auto& vm = launch();
    vm.loader().loadURL("https://a.test/");
    auto first = vm.probeWebView.get();
    vm.loader().hardReloadCurrentPage();
    EXPECT_TRUE(vm.loader().isHardReloading(*first));
    EXPECT_EQ(static_cast<test::FakeWebView*>(first.get())->reloadCount, 1);

    vm.loader().loadURL("https://b.test/");
    auto second = vm.probeWebView.get();
    ASSERT_NE(first, second);
    EXPECT_TRUE(vm.loader().isHardReloading(*first));
    EXPECT_FALSE(vm.loader().isHardReloading(*second));
    vm.loader().reloadCurrentPage();
    EXPECT_TRUE(vm.loader().isHardReloading(*first));
    EXPECT_FALSE(vm.loader().isHardReloading(*second));
}

TEST_F(BrowserViewModelLoading, TheLoadingFlagClearsWhenNothingLoadsAfterTheGracePeriod) {
    auto& vm = launch();
    // What runs for the whole session (the early promotion of probes).
    const auto sessionTimers = scheduler.pendingTimerCount();
    vm.loader().loadURL("https://a.test/");
    ASSERT_TRUE(vm.isLoadingPage.get());
    scheduler.advance(2.0);
    EXPECT_TRUE(vm.isLoadingPage.get()) << "still within three seconds";
    probe()->finishLoad(*Url::parse("https://a.test/"));
    scheduler.advance(2.0);
    EXPECT_FALSE(vm.isLoadingPage.get());
    EXPECT_EQ(scheduler.pendingTimerCount(), sessionTimers) << "the validation timer stopped itself";
}

TEST_F(BrowserViewModelLoading, PublishedValuesAnnounceAtOnceAndDeliverOnTheNextTurn) {
    auto& vm = launch();
    // What start-up publishes, the flags the ledger's read on the store's thread sets included.
    while (!vm.navigationLedger().isLoaded() && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
    scheduler.runUntilIdle();
    ASSERT_TRUE(vm.navigationLedger().isLoaded());
    std::vector<bool> announced;
    std::vector<bool> delivered;
    auto a = vm.historyNavigator().canNavigateBack.willChange().connect([&](bool v) { announced.push_back(v); });
    auto d = vm.historyNavigator().canNavigateBack.changed().connect([&](bool v) { delivered.push_back(v); });
    vm.historyNavigator().canNavigateBack = true;
    vm.historyNavigator().canNavigateBack = true;
    EXPECT_EQ(announced, (std::vector<bool>{true, true}));
    EXPECT_TRUE(delivered.empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(delivered, (std::vector<bool>{true, true}));
}

TEST_F(BrowserViewModelLoading, SavingOffersANameThatStaysInTheChosenFolder) {
    auto& vm = launch();
    EXPECT_FALSE(vm.loader().suggestedSaveName()) << "nothing on show";
    struct Case {
        const char* title;
        const char* expected;
    };
    const Case cases[] = {
        {"Recipes", "Recipes.mhtml"},
        {"../../.bashrc", "-..-.bashrc.mhtml"},
        {"a/b\\c", "a-b-c.mhtml"},
        {"", "page.mhtml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SiteNode node({Page(*Url::parse("https://recipes.test/"), c.title)});
        vm.currentSiteNode = node;
        vm.loader().loadURL("https://recipes.test/");
        EXPECT_EQ(vm.loader().suggestedSaveName(), c.expected);
    }
    std::optional<bool> saved;
    vm.loader().saveCurrentPage(dir / "page.mhtml", [&](bool ok) { saved = ok; });
    EXPECT_TRUE(saved.has_value());
}
