#pragma once

// The page activator's host in the tests of the parts above it (and its own): what the
// activator reaches of the browser around the shared fixture, and the real parts below
// it (the page loader, the live web views, the link veil).

#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/BrowserPartFixture.h"
#include "Services/PageStateCache.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageActivatorHost.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/PagePane/LinkVeilHost.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

#include <cstdint>

#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// What the activator reaches of the browser that is no part below it: the fixture's
/// graph, pool and navigation states and a placeholder web view; the changes announced
/// and the page trough's recomputes are counted.
class FakeActivatorHost final : public PageActivatorHost {
public:
    explicit FakeActivatorHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    platform::WebViewPtr fallbackWebView() const override { return fallback; }
    void announceChange() override { ++changes; }
    void recomputePageFlow() override { ++pageFlows; }

    platform::WebViewPtr fallback = std::make_shared<FakeWebView>();
    int changes = 0;
    int pageFlows = 0;

private:
    BrowserPartTest& world_;
};

/// What the link veil reaches of the browser: the fixture's pool and a page pane that
/// shows the probe, else the active web view; the fresh loads it asks for are noted.
class FakeVeilHost final : public LinkVeilHost {
public:
    FakeVeilHost(BrowserPartTest& world, Published<platform::WebViewPtr>& probeWebView)
        : world_(world), probeWebView_(probeWebView) {}

    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    platform::WebViewPtr visibleWebView() const override {
        return probeWebView_.get() ? probeWebView_.get() : world_.registry->getActiveWebView();
    }
private:
    BrowserPartTest& world_;
    Published<platform::WebViewPtr>& probeWebView_;
};

/// What the live web views reach of the browser: the fixture's graph and pool, the web
/// view on screen; a restored page leaving the page cache's copy is counted.
class FakeLiveViewsHost final : public LiveWebViewsHost {
public:
    explicit FakeLiveViewsHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* mindmap() const override { return world_.graph; }
    WebViewRegistry& webViewRegistry() const override { return *world_.registry; }
    platform::Observable<std::int64_t>& maxLiveWebViewsSetting() const override { return limit; }
    platform::WebViewPtr visibleWebView() const override { return world_.registry->getActiveWebView(); }
    void leaveCachedView() override { ++cachedViewsLeft; }

    mutable platform::Observable<std::int64_t> limit{8};
    int cachedViewsLeft = 0;

private:
    BrowserPartTest& world_;
};

/// The page states kept for hot restore, in the world's folder, shared while it lives.
struct SharedPageStates {
    explicit SharedPageStates(BrowserPartTest& world) : cache(world.dir / "pagestate") {
        PageStateCache::setSharedForTesting(&cache);
    }
    ~SharedPageStates() {
        cache.waitUntilIdle();
        PageStateCache::setSharedForTesting(nullptr);
    }
    SharedPageStates(const SharedPageStates&) = delete;
    SharedPageStates& operator=(const SharedPageStates&) = delete;

    PageStateCache cache;
};

/// The parts below the activator, as the browser builds them: a real page loader, the
/// live web views over it (with their page states) and the link veil over both, made
/// once the world has started (the loader reads the world's history). The loader moves
/// the page pane's state it is handed (else a pane of its own).
struct RealLinkVeil {
    RealLinkVeil(BrowserPartTest& world, FakeVeilHost& host) : RealLinkVeil(world, host, ownPane) {}
    RealLinkVeil(BrowserPartTest& world, FakeVeilHost& host, LoaderPane& shared)
        : pageStates(world),
          pane(shared),
          pageLoader(world, pane),
          liveViewsHost(world),
          liveWebViews(liveViewsHost, pageLoader.loader),
          veil(host, LinkVeil::Parts{pageLoader.loader, liveWebViews.isHotRestoring}) {}

    /// The parts the activator holds, over the world's history.
    PageActivatorParts activatorParts(NavigationHistory& history) {
        return {history, pageLoader.loader, liveWebViews, veil};
    }

    SharedPageStates pageStates;
    LoaderPane ownPane;
    LoaderPane& pane;
    RealPageLoader pageLoader;
    FakeLiveViewsHost liveViewsHost;
    LiveWebViews liveWebViews;
    LinkVeil veil;
};

/// The page pane's published state the activator moves besides the fixture's site node
/// on show (a test fixture derives from it beside `BrowserPartTest`), shared with the
/// page loader below it as in the browser.
struct ActivatorPane : LoaderPane {
    PageActivatorViewState viewState(Published<std::optional<SiteNode>>& currentSiteNode) {
        return {currentSiteNode,    probeWebView,       activeLiveURL, activeLiveTitle,
                isLoadingFromCache, isViewingFromCache, scrollToSiteNodeId};
    }

    Published<bool> isViewingFromCache{false};
};

/// The addresses the parts loaded in web views the engine made for them, in order (a
/// web view the test put in place itself left out; a web view gone since kept in).
inline std::vector<std::string> loadsInMadeWebViews(const BrowserPartTest& world) {
    std::vector<std::string> loads;
    for (const auto& load : *world.engine->loads)
        if (!load.placedByTest) loads.push_back(load.url);
    return loads;
}

}  // namespace ombrel::test
