/*
 * Takes pool entries through their states: loading or probe at first, then ready, then active, and
 * back to ready or out of the pool. The tests watch three things together: the state of the entry,
 * the id of the active entry, and a version counter that rises when a change is published.
 * Activating, clearing and destroying publish, while registering and calls for unknown views do
 * not. Each test gets its views from the registry or registers its own, and reads the counter
 * before the step under test where earlier steps may have raised it.
 */
#include "RegistryFixture.h"

using namespace ombrel;
using namespace ombrel::test;
using Disposition = WebViewRegistry::DisplacedWebViewDisposition;

using WebViewRegistryPool = RegistryTest;

TEST_F(WebViewRegistryPool, RegisteringTwiceKeepsOneEntry) {
    auto view = std::make_shared<FakeWebView>();
    const Uuid first = registry->registerWebView(view);
    // Registration recognises a view it already holds and returns the id given before, so callers
    // may repeat it without first checking.
    const Uuid second = registry->registerWebView(view);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry->entryCount(), 1u);

    const auto entry = *registry->entry(first);
    EXPECT_EQ(entry.state, WebViewState::loading);
    EXPECT_FALSE(entry.cacheKey);
    EXPECT_EQ(registry->getWebView(first), view);
    EXPECT_EQ(registry->entryId(*view), first);
    EXPECT_EQ(registry->webViewsVersion.get(), 0) << "registration publishes nothing";
}

// Entries arise by registration, by a lookup without a node and by a lookup with one; all three
// routes must start from the same clean fields. The last two use one address and still make two
// entries, as their keys differ.
TEST_F(WebViewRegistryPool, NewEntriesCarryNoProbeNoPendingNavigationAndNoFlags) {
    auto registered = std::make_shared<FakeWebView>();
    registry->registerWebView(registered);
    auto probe = registry->getOrCreateWebView(url("https://a.example/"), std::nullopt).webView;
    auto keyed = registry->getOrCreateWebView(url("https://a.example/"), Uuid::random()).webView;
    // Raw pointers let the fake and the two base class views share one list. They do not own
    // anything; the shared pointers above keep the views alive.
    for (const platform::WebView* view : std::vector<platform::WebView*>{registered.get(), probe.get(), keyed.get()}) {
        const auto e = *registry->entry(*registry->getWebViewId(*view));
        EXPECT_FALSE(e.probeInfo);
        EXPECT_FALSE(e.pendingNavigation);
        EXPECT_FALSE(e.sourceSiteNodeId);
        EXPECT_FALSE(e.isBackgroundLoad || e.isWarmingPin || e.userHasClicked || e.isPinIntent);
        EXPECT_FALSE(e.openerPinPageId || e.pendingPinPageId);
        EXPECT_EQ(e.lastAccessTime, now);
    }
    // The one difference between the routes is the first state: a request without a node starts as
    // probe, with one as loading.
    EXPECT_EQ(stateOf(*probe), WebViewState::probe);
    EXPECT_EQ(stateOf(*keyed), WebViewState::loading);
}

// A view may become active straight from probe, loading or ready; it need not have finished
// loading first.
TEST_F(WebViewRegistryPool, ActivationMovesStatesAndPublishes) {
    struct Case {
        const char* name;
        WebViewState before;  // of the incoming entry
        Disposition displaced;
        bool somethingActive;
        // Activation publishes once. Destroying the displaced view is a change of its own, so that
        // row rises by 2 where keeping it gives 1.
        long long versionRise;
        bool displacedSurvives;
    } cases[] = {
        {"probe, nothing active", WebViewState::probe, Disposition::keep, false, 1, true},
        {"loading, keep displaced", WebViewState::loading, Disposition::keep, true, 1, true},
        {"ready, keep displaced", WebViewState::ready, Disposition::keep, true, 1, true},
        {"ready, destroy displaced", WebViewState::ready, Disposition::destroy, true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry = WebViewRegistry::createForTesting();
        registry->makeWebView = [] { return std::make_shared<FakeWebView>(); };
        platform::WebViewPtr previous;
        if (c.somethingActive) {
            previous = readyView("https://old.example/", Uuid::random());
            registry->setWebViewActive(*previous, Disposition::keep);
        }
        // Read after the previous view was activated, since that step raised the counter too.
        const auto versionBefore = registry->webViewsVersion.get();
        platform::WebViewPtr incoming;
        if (c.before == WebViewState::probe) {
            incoming = registry->getOrCreateWebView(url("https://new.example/"), std::nullopt).webView;
        } else if (c.before == WebViewState::loading) {
            incoming = registry->getOrCreateWebView(url("https://new.example/"), Uuid::random()).webView;
        } else {
            incoming = readyView("https://new.example/", Uuid::random());
        }
        // Both flags describe a view that nobody is looking at yet. They are set here so that the
        // checks below can show that activation clears them.
        registry->markAsBackgroundLoad(*incoming);
        registry->markAsWarmingPin(*incoming);

        registry->setWebViewActive(*incoming, c.displaced);

        const Uuid id = *registry->getWebViewId(*incoming);
        EXPECT_EQ(registry->activeEntryId.get(), id);
        EXPECT_EQ(registry->getActiveWebView(), incoming);
        EXPECT_EQ(stateOf(*incoming), WebViewState::active);
        EXPECT_FALSE(registry->isBackgroundLoad(*incoming));
        EXPECT_FALSE(registry->isWarmingPin(id));
        EXPECT_EQ(registry->webViewsVersion.get() - versionBefore, c.versionRise);
        if (previous) {
            if (c.displacedSurvives) {
                // The displaced view must leave the active state, or two entries would claim it at
                // once.
                EXPECT_EQ(stateOf(*previous), WebViewState::ready);
            } else {
                EXPECT_FALSE(registry->getWebViewId(*previous));
                EXPECT_FALSE(registry->hasCachedWebView(url("https://old.example/"), std::nullopt));
                EXPECT_EQ(registry->entryCount(), 1u);
            }
        }
    }
}

// Publishing again for a view already on show would announce a change that did not happen.
TEST_F(WebViewRegistryPool, ActivatingTheActiveEntryOnlyRefreshesItsAccessTime) {
    auto view = readyView("https://a.example/", Uuid::random());
    registry->setWebViewActive(*view, Disposition::keep);
    const auto version = registry->webViewsVersion.get();
    const auto lines = log.lines().size();
    // The clock moves on so that a refreshed access time differs from the one set by the first
    // activation.
    now = now.addingSeconds(30);
    // With destroy as the choice for the displaced view, the call must not take the view itself
    // for the displaced one and tear it down.
    registry->setWebViewActive(*view, Disposition::destroy);
    EXPECT_EQ(registry->webViewsVersion.get(), version);
    EXPECT_EQ(log.lines().size(), lines);
    EXPECT_EQ(registry->entry(*registry->getWebViewId(*view))->lastAccessTime, now);
}

// Callers may hold a view or an id that has already left the pool. Each of these calls must then
// do nothing, and the counter at 0 shows that nothing was published.
TEST_F(WebViewRegistryPool, UnregisteredViewsAreIgnored) {
    FakeWebView stranger;
    registry->setWebViewActive(stranger, Disposition::keep);
    EXPECT_FALSE(registry->getActiveWebView()) << "a view the registry does not hold is never the active one";
    registry->markWebViewFinishedLoading(stranger);
    const Uuid unknown = Uuid::random();
    registry->destroyWebView(unknown);
    registry->_destroyEntry(unknown);
    EXPECT_EQ(registry->webViewsVersion.get(), 0);
}

// A page can finish loading in a view already on show, for instance after a further navigation.
// The active view must not fall back to ready then, nor may the attempt be logged as an invalid
// transition.
TEST_F(WebViewRegistryPool, FinishedLoadingMovesProbeAndLoadingToReadyAndLeavesActiveAlone) {
    auto probe = registry->getOrCreateWebView(url("https://p.example/"), std::nullopt).webView;
    auto loading = registry->getOrCreateWebView(url("https://l.example/"), Uuid::random()).webView;
    auto active = readyView("https://a.example/", Uuid::random());
    registry->setWebViewActive(*active, Disposition::keep);
    for (const auto& view : {probe, loading, active}) registry->markWebViewFinishedLoading(*view);
    EXPECT_EQ(stateOf(*probe), WebViewState::ready);
    EXPECT_EQ(stateOf(*loading), WebViewState::ready);
    EXPECT_EQ(stateOf(*active), WebViewState::active);
    EXPECT_FALSE(log.contains("Invalid transition"));
}

TEST_F(WebViewRegistryPool, ClearingTheActiveViewDemotesItAndAlwaysPublishes) {
    // Nothing is active at this point and the counter still rises to 1, so a caller can rely on a
    // publication after each clear.
    registry->clearActiveWebView();
    EXPECT_EQ(registry->webViewsVersion.get(), 1);

    auto view = readyView("https://a.example/", Uuid::random());
    registry->setWebViewActive(*view, Disposition::keep);
    registry->clearActiveWebView();
    EXPECT_FALSE(registry->activeEntryId.get());
    EXPECT_EQ(stateOf(*view), WebViewState::ready);
}

// Destroying must clean the entry, the lookup by view, the key index and the active id together;
// one left behind would lead to a view that is no longer usable.
TEST_F(WebViewRegistryPool, TeardownEmptiesEveryIndexAndTearsTheViewDown) {
    const Uuid node = Uuid::random();
    auto view = readyView("https://a.example/x", node);
    registry->setWebViewActive(*view, Disposition::keep);
    FakeWebViewHost host(this);
    host.addWebView(*view);
    const Uuid id = *registry->getWebViewId(*view);
    std::vector<Uuid> audioStopped;
    // The hook receives the entry's id and must be called once, so that audio watching ends with
    // the view.
    registry->stopAudioObserving = [&](const Uuid& stopped) { audioStopped.push_back(stopped); };
    const auto version = registry->webViewsVersion.get();

    registry->destroyWebView(id);

    EXPECT_EQ(audioStopped, std::vector<Uuid>{id});
    EXPECT_FALSE(registry->entry(id));
    EXPECT_FALSE(registry->getWebViewId(*view));
    EXPECT_EQ(registry->cacheKeyCount(), 0u);
    EXPECT_FALSE(registry->activeEntryId.get());
    EXPECT_EQ(registry->getActiveWebView(), nullptr);
    // The view was active, yet losing that role and leaving the pool are published as one change,
    // not two.
    EXPECT_EQ(registry->webViewsVersion.get(), version + 1);
    EXPECT_EQ(fake(view).stopLoadingCount, 1);
    EXPECT_EQ(fake(view).loadedHtml, std::vector<std::string>{""});
    // Both directions are checked: the view forgets its host and the host no longer lists the
    // view.
    EXPECT_EQ(view->host(), nullptr);
    EXPECT_TRUE(host.webViews().empty());

    // The test still holds the old view, so it exists in memory. A new one is made anyway, which
    // shows that the key no longer leads to it.
    auto again = registry->getOrCreateWebView(url("https://a.example/x"), node);
    EXPECT_TRUE(again.isNew);
    EXPECT_NE(again.webView, view);
}
