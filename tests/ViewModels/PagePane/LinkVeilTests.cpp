// The link veil on its own over the real page loader below it (no browser view model):
// a private web view pool of fake web views, their navigation states, the manual clock,
// and the hot restore's flag set by the test.

#include "ViewModels/PagePane/LinkVeil.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/PagePane/LinkVeilHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

/// What the veil reaches of the browser: the world's pool and its navigation states;
/// the web view on screen is set by the test.
class FakeVeilHost final : public LinkVeilHost {
public:
    explicit FakeVeilHost(test::BrowserPartTest& world) : world_(world) {}

    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    platform::WebViewPtr visibleWebView() const override { return onScreen; }

    platform::WebViewPtr onScreen;

private:
    test::BrowserPartTest& world_;
};

class LinkVeilTest : public test::BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        start();
        below = std::make_unique<test::RealPageLoader>(*this, pane);
        veil = std::make_unique<LinkVeil>(host, LinkVeil::Parts{below->loader, hotRestoring});
    }
    void TearDown() override {
        veil.reset();
        below.reset();
        BrowserPartTest::TearDown();
    }

    /// A web view of the pool on screen, settled at `url`.
    std::shared_ptr<test::FakeWebView> showSettled(const char* url) {
        auto view = std::make_shared<test::FakeWebView>();
        registry->registerWebView(view);
        view->load(*Url::parse(url));
        view->finishLoad(*Url::parse(url));
        view->loadedUrls.clear();
        host.onScreen = view;
        return view;
    }
    std::size_t blankChecks(const test::FakeWebView& view) const {
        return static_cast<std::size_t>(
            std::count(view.evaluatedScripts.begin(), view.evaluatedScripts.end(), LinkVeil::kGhostBlankScript));
    }
    static platform::BackForwardItem item(const char* url, std::uint64_t identity) {
        return {*Url::parse(url), "", identity};
    }

    test::LoaderPane pane;
    Published<bool> hotRestoring{false};
    FakeVeilHost host{*this};
    std::unique_ptr<test::RealPageLoader> below;
    std::unique_ptr<LinkVeil> veil;
};

}  // namespace

TEST_F(LinkVeilTest, TheVeilStaysUntilSixSecondsAfterTheLastBeginOrUntilCleared) {
    veil->begin(true);
    EXPECT_TRUE(veil->isLinkNavigationLoading.get());
    EXPECT_TRUE(veil->isCrossSiteNodeNavLoading.get());
    scheduler.advance(4.0);
    veil->begin(false);  // a second click restarts the time-out
    EXPECT_FALSE(veil->isCrossSiteNodeNavLoading.get());
    scheduler.advance(4.0);
    EXPECT_TRUE(veil->isLinkNavigationLoading.get()) << "8 s after the first begin, 4 s after the second";
    scheduler.advance(2.1);
    EXPECT_FALSE(veil->isLinkNavigationLoading.get());

    veil->begin(true);
    scheduler.advance(1.0);
    veil->clear();
    EXPECT_FALSE(veil->isLinkNavigationLoading.get());
    EXPECT_FALSE(veil->isCrossSiteNodeNavLoading.get());
    // The cancelled time-out does not fire later on a new veil's flags.
    veil->begin(false);
    scheduler.advance(5.5);
    EXPECT_TRUE(veil->isLinkNavigationLoading.get());
}

TEST_F(LinkVeilTest, TheVeilLiftsWhenTheLoaderSeesANavigationCommitOrFail) {
    auto view = showSettled("https://docs.test/guide");
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "commit" : "failure");
        veil->begin(true);
        ASSERT_TRUE(veil->isLinkNavigationLoading.get());
        if (commits)
            below->loader.webViewDidCommit(*view);
        else
            below->loader.webViewDidFailLoad(*view);
        EXPECT_FALSE(veil->isLinkNavigationLoading.get());
        EXPECT_FALSE(veil->isCrossSiteNodeNavLoading.get());
    }
    // A veil gone before the loader's next event is no longer told.
    veil.reset();
    below->loader.webViewDidCommit(*view);
}

TEST_F(LinkVeilTest, AVeilGoneBeforeItsTimeOutLeavesNothingToFire) {
    auto gone = std::make_unique<LinkVeil>(host, LinkVeil::Parts{below->loader, hotRestoring});
    gone->begin(true);
    const auto timers = scheduler.pendingTimerCount();
    ASSERT_GT(timers, 0u);
    gone.reset();
    EXPECT_LT(scheduler.pendingTimerCount(), timers) << "its time-out is cancelled with it";
    scheduler.advance(LinkVeil::kLinkVeilTimeoutSeconds + 1.0);
}

TEST_F(LinkVeilTest, ABlankPageIsLoadedAfreshOnceAndOnlyWhenItIsOnScreenAndSettled) {
    const char* const address = "https://docs.test/guide";
    struct Case {
        const char* what;
        nlohmann::json answer;
        bool stillLoading;
        bool hotRestoring;
        bool navigating;
        bool reloaded;
    };
    const std::vector<Case> cases = {
        {"empty body", 1, false, false, false, true},
        {"something drawn", 0, false, false, false, false},
        {"script error or other answer", "1", false, false, false, false},
        {"still loading", 1, true, false, false, false},
        {"under hot restore", 1, false, true, false, false},
        {"its navigation not settled", 1, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = showSettled(address);
        view->scriptResult = c.answer;
        veil->scheduleGhostBlankRecovery(view, *Url::parse(address));
        if (c.stillLoading) view->load(*Url::parse(address));
        if (c.navigating) {
            const auto id = *registry->getWebViewId(*view);
            states.registerWebView(id);
            states.transition(id, NavigationEvent::userReload(*Url::parse(address)));
            ASSERT_FALSE(states.phase(id).is<WebViewNavState::Phase::Idle>());
        }
        hotRestoring = c.hotRestoring;
        scheduler.advance(LinkVeil::kGhostBlankDelaySeconds - 0.1);
        EXPECT_EQ(blankChecks(*view), 0u) << "checked only after 2.5 s";
        scheduler.advance(0.2);
        const std::size_t ownLoads = c.stillLoading ? 1u : 0u;
        EXPECT_EQ(view->loadedUrls.size(), ownLoads + (c.reloaded ? 1u : 0u));
        if (c.reloaded) {
            EXPECT_EQ(view->loadedUrls.back(), address);
        }
        // The check runs once: the forced load does not schedule another.
        view->finishLoad(*Url::parse(address));
        view->loadedUrls.clear();
        scheduler.advance(10.0);
        EXPECT_TRUE(view->loadedUrls.empty());
        hotRestoring = false;
    }

    // A view no longer on screen, and an address that is not a web page, are left alone.
    auto view = showSettled(address);
    view->scriptResult = 1;
    veil->scheduleGhostBlankRecovery(view, *Url::parse(address));
    host.onScreen = std::make_shared<test::FakeWebView>();  // a probe now covers the page
    scheduler.advance(3.0);
    EXPECT_EQ(blankChecks(*view), 0u);
    EXPECT_TRUE(view->loadedUrls.empty());
    const auto timers = scheduler.pendingTimerCount();
    veil->scheduleGhostBlankRecovery(view, *Url::parse("file:///tmp/x.html"));
    EXPECT_EQ(scheduler.pendingTimerCount(), timers);

    // A view that left the web for a local file reports no web page: no check.
    host.onScreen = view;
    view->finishLoad(*Url::parse("file:///tmp/left.html"));
    veil->scheduleGhostBlankRecovery(view, *Url::parse(address));
    scheduler.advance(3.0);
    EXPECT_EQ(blankChecks(*view), 0u);
}

TEST_F(LinkVeilTest, ABlankPageThatLeavesTheScreenWhileItIsCheckedIsLeftAlone) {
    const char* const address = "https://docs.test/guide";
    auto view = showSettled(address);
    view->deferScripts = true;
    veil->scheduleGhostBlankRecovery(view, *Url::parse(address));
    scheduler.advance(LinkVeil::kGhostBlankDelaySeconds + 0.1);
    ASSERT_EQ(blankChecks(*view), 1u);
    host.onScreen = std::make_shared<test::FakeWebView>();
    view->completeScripts(1);
    scheduler.runUntilIdle();
    EXPECT_TRUE(view->loadedUrls.empty()) << "the answer came once another view was on screen";
}

TEST_F(LinkVeilTest, AForwardItemLeftForAnotherSiteNodeIsHiddenUntilTheListMovesOn) {
    auto view = showSettled("https://docs.test/p");
    const auto p = item("https://docs.test/p", 1), q = item("https://docs.test/q", 2), r = item("https://docs.test/r", 3),
               o = item("https://docs.test/o", 4);
    // At P with Q ahead: the user clicks away to another site node.
    view->setBackForwardList({o}, p, {q});
    veil->recordForwardClip(*view);
    ASSERT_TRUE(veil->hasForwardClip(*view));
    EXPECT_FALSE(veil->nativeForwardAvailable(*view));

    // Elsewhere in the list, the clip waits; back at P with R ahead, it is gone.
    view->setBackForwardList({p, o}, r, {});
    EXPECT_FALSE(veil->nativeForwardAvailable(*view)) << "nothing ahead";
    view->setBackForwardList({p, o}, r, {q});
    EXPECT_TRUE(veil->nativeForwardAvailable(*view));
    EXPECT_TRUE(veil->hasForwardClip(*view));
    view->setBackForwardList({o}, p, {r});
    EXPECT_TRUE(veil->nativeForwardAvailable(*view));
    EXPECT_FALSE(veil->hasForwardClip(*view));

    // P falls out of the list: the clip is dropped.
    view->setBackForwardList({o}, p, {q});
    veil->recordForwardClip(*view);
    view->setBackForwardList({}, o, {r});
    EXPECT_TRUE(veil->nativeForwardAvailable(*view));
    EXPECT_FALSE(veil->hasForwardClip(*view));
}

TEST_F(LinkVeilTest, AClipIsRecordedOnlyForAPooledViewWithAForwardItemAndIsDroppedWithItsView) {
    const auto p = item("https://docs.test/p", 1), q = item("https://docs.test/q", 2);
    struct Case {
        const char* what;
        bool pooled;
        std::optional<platform::BackForwardItem> current;
        std::vector<platform::BackForwardItem> forward;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"a pooled view with an item ahead", true, p, {q}, true},
        {"nothing ahead", true, p, {}, false},
        {"not in the pool", false, p, {q}, false},
        {"no current item", true, std::nullopt, {q}, false},
        {"an item without identity", true, item("https://docs.test/p", 0), {q}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = std::make_shared<test::FakeWebView>();
        if (c.pooled) registry->registerWebView(view);
        view->setBackForwardList({}, c.current, c.forward);
        veil->recordForwardClip(*view);
        EXPECT_EQ(veil->hasForwardClip(*view), c.recorded);
        if (c.pooled && c.current && !c.forward.empty()) {
            EXPECT_EQ(veil->nativeForwardAvailable(*view), !c.recorded);
        }
    }

    // A view gone from the pool takes its clip with it; the others keep theirs.
    const auto clips = veil->forwardClipCount();
    ASSERT_EQ(clips, 1u);
    auto view = showSettled("https://docs.test/p");
    view->setBackForwardList({}, p, {q});
    veil->recordForwardClip(*view);
    veil->dropClipsOfGoneWebViews();
    EXPECT_TRUE(veil->hasForwardClip(*view)) << "still in the pool";
    EXPECT_EQ(veil->forwardClipCount(), clips + 1);
    registry->destroyWebView(*registry->getWebViewId(*view));
    veil->dropClipsOfGoneWebViews();
    EXPECT_EQ(veil->forwardClipCount(), clips);
}
