/*
 * Checks how a pool of web views is looked up, keyed, rekeyed and emptied. Two tests call the
 * static cacheKey directly; the others go through a registry from the shared fixture, with fake
 * views in place of real ones. A full key is the site node id, or the word probe, then a bar and
 * the smoothed address. The tests follow that key through lookup, association, collision, update
 * and removal, and compare it with the entry's state, which is kept separately. The log belongs to
 * the fixture, so the table-driven lookup test clears it before each row.
 */
#include "RegistryFixture.h"

using namespace ombrel;
using namespace ombrel::test;
using Disposition = WebViewRegistry::DisplacedWebViewDisposition;

// Two addresses with equal keys share one pooled view, so a wrong "same" here would show a user
// the wrong page. Host case, a slash at the end of the path and the order of the query therefore
// all keep keys apart.
TEST(WebViewCacheKey, SmoothsOnlyFragmentsAndVideoStartTimes) {
    // The t parameter goes only for the YouTube watch path written exactly as /watch; with /watch/
    // or on vimeo.com it stays. Order still counts after it is cut: v=abc&list=L&t=3 becomes
    // v=abc&list=L, which differs from list=L&v=abc.
    struct Case {
        const char* a;
        const char* b;
        bool sameKey;
    } cases[] = {
        {"https://a.example/p?q=1#top", "https://a.example/p?q=1", true},
        {"https://a.example/p#x", "https://a.example/p#y", true},
        {"https://A.example/p", "https://a.example/p", false},
        {"https://a.example/p/", "https://a.example/p", false},
        {"https://a.example/p?x=1&y=2", "https://a.example/p?y=2&x=1", false},
        {"https://www.youtube.com/watch?v=abc&t=42", "https://www.youtube.com/watch?v=abc", true},
        {"https://www.youtube.com/watch?t=42&v=abc", "https://www.youtube.com/watch?v=abc&t=7s", true},
        {"https://m.YouTube.com/watch?v=abc&t=1#c", "https://m.YouTube.com/watch?v=abc", true},
        {"https://www.youtube.com/watch/?v=abc&t=42", "https://www.youtube.com/watch/?v=abc", false},
        {"https://www.youtube.com/watch?v=abc&list=L&t=3", "https://www.youtube.com/watch?list=L&v=abc", false},
        {"https://vimeo.com/watch?v=abc&t=3", "https://vimeo.com/watch?v=abc", false},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced without a test, so each address added to the table must
        // be one that parses.
        const auto ka = WebViewRegistry::cacheKey(*Url::parse(c.a));
        const auto kb = WebViewRegistry::cacheKey(*Url::parse(c.b));
        EXPECT_EQ(ka == kb, c.sameKey) << ka << " vs " << kb;
    }
    // The loop compares keys only with each other; these two checks pin the text. The capital A of
    // the host survives and #f goes, and t=42 is cut from between v=abc and x=1 without moving
    // them.
    EXPECT_EQ(WebViewRegistry::cacheKey(*Url::parse("https://A.example/p?q=1#f")), "https://A.example/p?q=1");
    EXPECT_EQ(WebViewRegistry::cacheKey(*Url::parse("https://www.youtube.com/watch?v=abc&t=42&x=1")),
              "https://www.youtube.com/watch?v=abc&x=1");
}

TEST(WebViewCacheKey, FullKeysNameTheSiteNodeOrTheProbe) {
    const Uuid node = *Uuid::parse("8f1c2a3b-0000-4000-8000-00000000abcd");
    const Url u = *Url::parse("https://a.example/p#f");
    // The id was parsed from lower-case text but appears in upper case, so a key put together by
    // hand from the original text would not match.
    EXPECT_EQ(WebViewRegistry::cacheKey(u, node), "8F1C2A3B-0000-4000-8000-00000000ABCD|https://a.example/p");
    // The different prefix lets one address be pooled for a site node and for a probe at the same
    // time without a collision.
    EXPECT_EQ(WebViewRegistry::cacheKey(u, std::nullopt), "probe|https://a.example/p");
}

using WebViewRegistryKeys = RegistryTest;

// Each row brings a first view into some condition and then repeats the same request. A stale row
// and a miss end alike, with a new view under the key; they differ in whether the old entry was
// still there when the request came.
TEST_F(WebViewRegistryKeys, LookupsHitStaleOrMiss) {
    enum class Outcome { hit, stale, miss };
    struct Case {
        const char* name;
        std::function<void(WebViewRegistry&, platform::WebViewPtr&)> prepare;  // after creating the first view
        Outcome outcome;
        // Some of these texts stop right after "siteNode: " because the node id that follows is
        // random in each run.
        const char* logged;
    };
    const Url address = url("https://a.example/page");
    const Case cases[] = {
        {"ready with its page", [&](auto& r, auto& v) { fake(v).finishLoad(address); r.markWebViewFinishedLoading(*v); },
         Outcome::hit, "📦 WebView cache HIT for https://a.example/page (siteNode: "},
        {"active with its page",
         [&](auto& r, auto& v) {
             // The page goes into the fake before the registry hears of it, so the view has a real
             // address when the second request inspects it.
             fake(v).finishLoad(address);
             r.markWebViewFinishedLoading(*v);
             r.setWebViewActive(*v, Disposition::keep);
         },
         Outcome::hit, "📦 WebView cache HIT for"},
        {"ready but blank",
         [&](auto& r, auto& v) {
             fake(v).finishLoad(url("about:blank"));
             r.markWebViewFinishedLoading(*v);
         },
         Outcome::stale, "📦 WebView cache STALE (about:blank) for "},
        {"ready without any URL",
         [&](auto& r, auto& v) {
             // finishLoad is left out here, so the view has no URL to report. The lookup treats
             // that like about:blank and logs it the same way.
             r.markWebViewFinishedLoading(*v);
         },
         Outcome::stale, "📦 WebView cache STALE (about:blank) for "},
        {"destroyed since", [&](auto& r, auto& v) { r.destroyWebView(*r.getWebViewId(*v)); }, Outcome::miss,
         "📦 WebView cache MISS — created for https://a.example/page (siteNode: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry keeps the entries and the active view of one row out of the next. The
        // factory hook is set on the instance, so it has to be set again each time.
        registry = WebViewRegistry::createForTesting();
        registry->makeWebView = [] { return std::make_shared<FakeWebView>(); };
        log.clear();
        const Uuid node = Uuid::random();
        auto first = registry->getOrCreateWebView(address, node);
        ASSERT_TRUE(first.isNew);
        c.prepare(*registry, first.webView);
        // Read before the second request so that a hit can be shown to leave the state alone. The
        // row that destroys its view has no entry to ask, hence the optional; only the hit branch
        // dereferences it.
        const auto stateBefore = registry->getWebViewId(*first.webView)
                                     ? std::optional(stateOf(*first.webView))
                                     : std::nullopt;

        auto second = registry->getOrCreateWebView(address, node);

        EXPECT_TRUE(log.contains(c.logged));
        if (c.outcome == Outcome::hit) {
            EXPECT_FALSE(second.isNew);
            EXPECT_EQ(second.webView, first.webView);
            EXPECT_EQ(stateOf(*second.webView), *stateBefore) << "a hit changes no state";
        } else {
            EXPECT_TRUE(second.isNew);
            EXPECT_NE(second.webView, first.webView);
            // In the destroyed row this was true before the second request; in the stale rows it
            // is the request itself that removed the old entry.
            EXPECT_FALSE(registry->getWebViewId(*first.webView)) << "a stale view is torn down";
            EXPECT_EQ(stateOf(*second.webView), WebViewState::loading);
            // The replacement takes over the key, so the count stays at one instead of growing
            // with each stale lookup.
            EXPECT_EQ(registry->entryCount(), 1u);
        }
    }
}

// With a node the first view is in state loading, without one in state probe. Neither has finished
// a page yet, and the second request must still hand it back rather than count it as stale.
TEST_F(WebViewRegistryKeys, ASecondRequestWhileLoadingOrProbingReusesTheView) {
    for (const std::optional<Uuid>& node : {std::optional<Uuid>(Uuid::random()), std::optional<Uuid>()}) {
        const Url address = url("https://slow.example/");
        auto first = registry->getOrCreateWebView(address, node);
        first.webView->load(address);
        const auto state = stateOf(*first.webView);
        // Counted after the test's own load call, so any increase must come from the second
        // request.
        const auto loads = fake(first.webView).loadedUrls.size();

        auto second = registry->getOrCreateWebView(address, node);

        EXPECT_FALSE(second.isNew);
        EXPECT_EQ(second.webView, first.webView);
        EXPECT_EQ(stateOf(*second.webView), state);
        EXPECT_EQ(fake(first.webView).stopLoadingCount, 0) << "the load on its way is not torn down";
        EXPECT_EQ(fake(first.webView).loadedUrls.size(), loads) << "the view is not sent to the address again";
    }
}

// This question is weaker than a lookup: it answers yes for a ready view that shows about:blank,
// which getOrCreateWebView would tear down and replace. A caller must not take a yes as a promise
// that the same view comes back.
TEST_F(WebViewRegistryKeys, HasCachedWebViewLooksAtStateOnly) {
    const Uuid node = Uuid::random();
    const Url address = url("https://a.example/");
    auto view = registry->getOrCreateWebView(address, node).webView;
    EXPECT_FALSE(registry->hasCachedWebView(address, node)) << "loading";
    fake(view).finishLoad(url("about:blank"));
    registry->markWebViewFinishedLoading(*view);
    EXPECT_TRUE(registry->hasCachedWebView(address, node)) << "ready, even when blank";
    // The query goes through the same smoothing as the stored key, so a fragment makes no
    // difference, while leaving out the node asks for the probe key and finds nothing.
    EXPECT_TRUE(registry->hasCachedWebView(url("https://a.example/#frag"), node));
    EXPECT_FALSE(registry->hasCachedWebView(address, std::nullopt));
}

// setActiveURL builds the key from address and node, activates the view held there and returns it.
// For /3 no view was pooled, and the caller gets null and must take another route.
TEST_F(WebViewRegistryKeys, InstantSwitchActivatesThePooledViewForTheKey) {
    const Uuid node = Uuid::random();
    auto shown = readyView("https://a.example/1", node);
    auto other = readyView("https://a.example/2", node);
    registry->setWebViewActive(*shown, Disposition::keep);

    EXPECT_EQ(registry->setActiveURL(url("https://a.example/2"), node), other);
    EXPECT_EQ(registry->getActiveWebView(), other);
    EXPECT_EQ(stateOf(*shown), WebViewState::ready) << "switching keeps the displaced view";
    EXPECT_EQ(registry->setActiveURL(url("https://a.example/3"), node), nullptr);
}

// registerWebView takes a view in without a key. The entry can be found by view or id, but not by
// address.
TEST_F(WebViewRegistryKeys, RegisteredViewsHaveNoKeyUntilAssociated) {
    auto view = std::make_shared<FakeWebView>();
    view->finishLoad(url("https://a.example/"));
    registry->registerWebView(view);
    const Uuid node = Uuid::random();
    EXPECT_FALSE(registry->getSiteNodeIdForWebView(*view));
    EXPECT_FALSE(registry->isProbeWebView(*view));
    // The view shows exactly this address, and still nothing is found, because the search goes by
    // key and not by what the views display.
    EXPECT_EQ(registry->setActiveURL(url("https://a.example/"), node), nullptr);

    // The key comes from the address passed here, with #x dropped, and not from the view's current
    // URL.
    registry->associateWebViewWithSiteNode(*view, node, url("https://a.example/#x"));
    EXPECT_EQ(registry->getSiteNodeIdForWebView(*view), node);
    EXPECT_EQ(registry->entry(*registry->getWebViewId(*view))->cacheKey, node.toString() + "|https://a.example/");
    EXPECT_EQ(stateOf(*view), WebViewState::loading) << "association changes no state";

    FakeWebView stranger;
    registry->associateWebViewWithSiteNode(stranger, node, url("https://b.example/"));
    EXPECT_FALSE(registry->getWebViewId(stranger)) << "a view the registry does not hold is not taken in";
    EXPECT_FALSE(registry->getSiteNodeIdForWebView(stranger));
}

// Whether a view counts as a probe view follows its key, while its state is a separate matter.
// After association the first answer turns to no although the state is still probe, so one cannot
// stand in for the other.
TEST_F(WebViewRegistryKeys, ProbeKeysMarkProbeViews) {
    auto probe = registry->getOrCreateWebView(url("https://p.example/"), std::nullopt).webView;
    EXPECT_TRUE(registry->isProbeWebView(*probe));
    EXPECT_FALSE(registry->getSiteNodeIdForWebView(*probe));

    const Uuid node = Uuid::random();
    registry->associateWebViewWithSiteNode(*probe, node, url("https://p.example/"));
    EXPECT_FALSE(registry->isProbeWebView(*probe));
    EXPECT_EQ(registry->getSiteNodeIdForWebView(*probe), node);
    EXPECT_EQ(stateOf(*probe), WebViewState::probe) << "an associated probe keeps its state";
}

// A key leads to one view, so a newcomer that takes a held key pushes the holder out. Had the
// holder been active and simply been destroyed, nothing would be on show; its active role passes
// to the newcomer instead.
TEST_F(WebViewRegistryKeys, TakingAKeyHeldByTheActiveViewTransfersActivityAndDestroysTheHolder) {
    const Uuid node = Uuid::random();
    auto holder = readyView("https://a.example/p", node);
    registry->setWebViewActive(*holder, Disposition::keep);
    auto newcomer = registry->getOrCreateWebView(url("https://b.example/"), std::nullopt).webView;

    registry->associateWebViewWithSiteNode(*newcomer, node, url("https://a.example/p"));

    EXPECT_EQ(registry->getActiveWebView(), newcomer);
    EXPECT_EQ(stateOf(*newcomer), WebViewState::active);
    EXPECT_FALSE(registry->getWebViewId(*holder));
    EXPECT_EQ(registry->entryCount(), 1u);
    EXPECT_EQ(registry->cacheKeyCount(), 1u);
}

TEST_F(WebViewRegistryKeys, UpdatingACacheKeyRekeysTheHolderWithTheCollisionRule) {
    const Uuid node = Uuid::random();
    auto moving = readyView("https://a.example/1", node);
    auto inTheWay = readyView("https://a.example/2", node);
    registry->setWebViewActive(*inTheWay, Disposition::keep);

    // The view held under /1 moves to /2, where an active view already sits. The same collision
    // rule applies as for association: the one in the way is destroyed, and the moving view
    // becomes active.
    registry->updateCacheKey(url("https://a.example/1"), url("https://a.example/2#f"), node);

    EXPECT_FALSE(registry->getWebViewId(*inTheWay));
    EXPECT_EQ(registry->getActiveWebView(), moving);
    EXPECT_EQ(registry->entry(*registry->getWebViewId(*moving))->cacheKey, node.toString() + "|https://a.example/2");
    EXPECT_FALSE(registry->hasCachedWebView(url("https://a.example/1"), node));

    const auto count = registry->entryCount();
    // Nothing is indexed under /9, so there is no view to move. The call must neither create an
    // entry nor put the new key /1 into the index.
    registry->updateCacheKey(url("https://a.example/9"), url("https://a.example/1"), node);
    EXPECT_EQ(registry->entryCount(), count);
    EXPECT_EQ(registry->entry(*registry->getWebViewId(*moving))->cacheKey, node.toString() + "|https://a.example/2")
        << "an old key that is not indexed changes nothing";
    EXPECT_FALSE(registry->hasCachedWebView(url("https://a.example/1"), node));
}

TEST_F(WebViewRegistryKeys, BookkeepingFieldsAreSetReadAndCleared) {
    auto view = registry->getOrCreateWebView(url("https://a.example/"), Uuid::random()).webView;
    const Uuid node = Uuid::random(), branch = Uuid::random(), page = Uuid::random();
    registry->setSourceSiteNode(*view, node);
    // The fields are filled by position: site node first, branch second, page last, as the reads
    // after consuming confirm. Reordering the struct would swap ids without a compile error, since
    // they share one type.
    registry->setPendingNavigation(*view, PendingNavigationInfo{node, branch, std::nullopt, std::nullopt, page});
    registry->markAsBackgroundLoad(*view);
    registry->markAsPinIntent(*view);
    registry->markPendingPin(*view, page);
    // The page comes first and the view second here, the reverse of markPendingPin just above.
    registry->setOpenerPin(page, *view);
    registry->recordUserClick(*view);
    registry->markAsWarmingPin(*view);

    EXPECT_EQ(registry->getSourceSiteNode(*view), node);
    EXPECT_TRUE(registry->isBackgroundLoad(*view) && registry->isPinIntent(*view) && registry->hasUserClicked(*view));
    // This one asks by entry id instead of by view and accepts an empty id, which answers false.
    // The result of getWebViewId can thus be passed straight in.
    EXPECT_TRUE(registry->isWarmingPin(registry->getWebViewId(*view)));
    EXPECT_FALSE(registry->isWarmingPin(std::nullopt));
    EXPECT_EQ(registry->pendingPinPageId(*view), page);
    EXPECT_EQ(registry->openerPinPageId(*view), page);

    const auto consumed = registry->consumePendingNavigation(*view);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(consumed->branchId, branch);
    EXPECT_EQ(consumed->siteNodeId, node);
    EXPECT_EQ(consumed->pageId, page);
    // Consuming hands the record over once and clears it, so a second navigation cannot pick up
    // the ids meant for the first.
    EXPECT_FALSE(registry->consumePendingNavigation(*view));

    registry->clearSourceSiteNode(*view);
    registry->clearBackgroundLoad(*view);
    registry->clearPinIntent(*view);
    registry->clearPendingPin(*view);
    EXPECT_FALSE(registry->getSourceSiteNode(*view) || registry->pendingPinPageId(*view));
    EXPECT_FALSE(registry->isBackgroundLoad(*view) || registry->isPinIntent(*view));

    FakeWebView stranger;
    // The flags live in the view's entry. Without an entry the mark is dropped, and later reads
    // answer false or empty instead of creating one.
    registry->markAsPinIntent(stranger);
    EXPECT_FALSE(registry->isPinIntent(stranger));
    EXPECT_FALSE(registry->getPendingNavigation(stranger));
}

// The wanted id wins even over the active view, but only if its entry belongs to the node and
// carries no probe record. Otherwise the active view is next, then a ready one.
TEST_F(WebViewRegistryKeys, LiveViewOfASiteNodePrefersTheGivenOneThenActiveThenReady) {
    const Uuid node = Uuid::random();
    auto ready = readyView("https://a.example/1", node);
    auto active = readyView("https://a.example/2", node);
    auto probing = readyView("https://a.example/3", node);
    auto elsewhere = readyView("https://b.example/", Uuid::random());
    for (const auto& v : {ready, active, probing}) registry->setSourceSiteNode(*v, node);
    // The view was ready before; the probe record alone now rules it out, even when a caller asks
    // for it by id.
    registry->startProbe(*probing, ProbeNavigationInfo{.initialClickURL = url("https://a.example/3")});
    registry->setWebViewActive(*active, Disposition::keep);

    EXPECT_EQ(registry->getLiveWebView(node, registry->getWebViewId(*ready)), ready);
    EXPECT_EQ(registry->getLiveWebView(node, std::nullopt), active);
    EXPECT_EQ(registry->getLiveWebView(node, registry->getWebViewId(*probing)), active)
        << "an entry with a probe record never qualifies";
    EXPECT_EQ(registry->getLiveWebView(node, registry->getWebViewId(*elsewhere)), active);
    registry->clearActiveWebView();
    // Clearing turns the active view back to ready, so two ready views now qualify equally. No
    // order between them is promised, and the test accepts either.
    EXPECT_TRUE(registry->getLiveWebView(node, std::nullopt) == ready ||
                registry->getLiveWebView(node, std::nullopt) == active);
    EXPECT_EQ(registry->getLiveWebView(Uuid::random(), std::nullopt), nullptr);
}

// Removal goes by the node part of the key, whatever the entry's state. The same address under
// another node or the probe prefix survives, and so does an unkeyed view that merely has the node
// as its source.
TEST_F(WebViewRegistryKeys, RemovingASiteNodesViewsLeavesProbesAndOtherNodesAlone) {
    const Uuid node = Uuid::random(), other = Uuid::random();
    auto a = readyView("https://a.example/1", node);
    auto b = registry->getOrCreateWebView(url("https://a.example/2"), node).webView;  // still loading
    auto keep1 = readyView("https://a.example/1", other);
    auto keep2 = registry->getOrCreateWebView(url("https://a.example/1"), std::nullopt).webView;
    auto unkeyed = std::make_shared<FakeWebView>();
    registry->registerWebView(unkeyed);
    registry->setSourceSiteNode(*unkeyed, node);

    registry->removeWebViewsForSiteNode(node);

    EXPECT_FALSE(registry->getWebViewId(*a));
    EXPECT_FALSE(registry->getWebViewId(*b));
    // The cast gives the list one element type; without it the fake's pointer type differs from
    // the other two and the list would not compile.
    for (const auto& v : {keep1, keep2, std::static_pointer_cast<platform::WebView>(unkeyed)})
        EXPECT_TRUE(registry->getWebViewId(*v));
    EXPECT_FALSE(registry->hasCachedWebView(url("https://a.example/1"), node));
    EXPECT_FALSE(registry->hasCachedWebView(url("https://a.example/2"), node));
}

// One view is ready under a node and the other still a probe, so neither state nor key may exclude
// a view. Comparing whole vectors also shows that the script ran once in each.
TEST_F(WebViewRegistryKeys, ScriptsRunInEveryPooledView) {
    auto a = readyView("https://a.example/", Uuid::random());
    auto b = registry->getOrCreateWebView(url("https://b.example/"), std::nullopt).webView;
    registry->executeOnAllWebViews("window.__ombrelSetting = 1;");
    for (const auto& v : {a, b}) EXPECT_EQ(fake(v).evaluatedScripts, std::vector<std::string>{"window.__ombrelSetting = 1;"});
}

// Walks a view through creation, probing, redirect, settling and disposal, steps that otherwise
// write lines, and expects silence.
TEST_F(WebViewRegistryKeys, SwitchedLinesStayQuietWithLoggingOff) {
    defaults->remove("WebViewLoggingEnabled");
    WebViewLog::resetForTesting();
    auto view = registry->getOrCreateWebView(url("https://a.example/"), std::nullopt).webView;
    registry->startProbe(*view, ProbeNavigationInfo{.initialClickURL = url("https://a.example/")});
    registry->updateProbeURL(*view, url("https://b.example/"));
    registry->settleProbe(*view, url("https://b.example/"));
    registry->disposeProbeWebView(*view);
    FakeWebView stranger;
    registry->startProbe(stranger, ProbeNavigationInfo{});
    EXPECT_FALSE(log.contains("MISS"));
    EXPECT_FALSE(log.contains("🔬"));
    // The view is gone, so the quiet calls did their work and only their log lines were held back.
    EXPECT_FALSE(registry->getWebViewId(*view));
    EXPECT_TRUE(log.contains("⚠️ startProbe: webview not registered")) << "a warning shows with logging off";
}
