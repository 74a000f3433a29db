#pragma once

// The page activator's host in the tests of the parts above it (and its own): what the
// activator reaches of the browser around the shared fixture, with what it asked noted.

#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Loading/PageActivatorHost.h"
#include "ViewModels/PagePane/LinkVeilHost.h"

#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// What the activator reaches of the browser: the fixture's graph, pool and navigation
/// states; a web view for a load comes from the pool and loads at once; the loading
/// indication, the loads and the hot restores are noted.
class FakeActivatorHost final : public PageActivatorHost {
public:
    explicit FakeActivatorHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    platform::WebViewPtr fallbackWebView() const override { return fallback; }
    void announceChange() override { ++changes; }
    void recomputePageFlow() override { ++pageFlows; }

    void beginLoading() override { loading = true; }
    void resetLoadingState() override { loading = false; }
    void refreshLoadingState() override { ++loadingRefreshes; }
    WebViewRegistry::CreatedWebView webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId) override {
        return world_.registry->getOrCreateWebView(url, siteNodeId);
    }
    void standardLoad(platform::WebView& webView, const Url& url) override {
        loads.push_back(url.absoluteString());
        webView.load(url);
    }
    void refreshActiveLive(const platform::WebViewPtr&) override { ++liveRefreshes; }
    void followLiveTitle(const platform::WebViewPtr& webView) override { titleFollowed.push_back(webView.get()); }

    Uuid ensureRegistered(const platform::WebViewPtr& webView) override {
        auto id = world_.registry->getWebViewId(*webView);
        if (!id) id = world_.registry->registerWebView(webView);
        world_.states.registerWebView(*id);
        return *id;
    }
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) override {
        lastViewed.push_back({pageId, siteNodeId});
    }
    void updateLastViewedPageId(const Url& url, const Uuid&) override { lastViewedURLs.push_back(url.absoluteString()); }

    bool hotRestore(const platform::WebViewPtr&, const Url& url, const SiteNode&) override {
        hotRestores.push_back(url.absoluteString());
        return restoresState;
    }

    platform::WebViewPtr fallback = std::make_shared<FakeWebView>();
    bool restoresState = false;
    bool loading = false;
    int changes = 0;
    int pageFlows = 0;
    int loadingRefreshes = 0;
    int liveRefreshes = 0;
    std::vector<std::string> loads;
    std::vector<const platform::WebView*> titleFollowed;
    std::vector<std::pair<Uuid, Uuid>> lastViewed;
    std::vector<std::string> lastViewedURLs;
    std::vector<std::string> hotRestores;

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

/// The link veil over a real page loader, made once the world has started (the loader
/// reads the world's history); nothing on screen is being put back from a kept state.
struct RealLinkVeil {
    RealLinkVeil(BrowserPartTest& world, FakeVeilHost& host)
        : pageLoader(world, pane), veil(host, LinkVeil::Parts{pageLoader.loader, isHotRestoring}) {}

    LoaderPane pane;
    RealPageLoader pageLoader;
    Published<bool> isHotRestoring{false};
    LinkVeil veil;
};

/// The page pane's published state the activator moves besides the fixture's site node
/// on show (a test fixture derives from it beside `BrowserPartTest`).
struct ActivatorPane {
    PageActivatorViewState viewState(Published<std::optional<SiteNode>>& currentSiteNode) {
        return {currentSiteNode,    probeWebView,       activeLiveURL, activeLiveTitle,
                isLoadingFromCache, isViewingFromCache, scrollToPageId};
    }

    Published<platform::WebViewPtr> probeWebView;
    Published<std::optional<Url>> activeLiveURL;
    Published<std::optional<std::string>> activeLiveTitle;
    Published<bool> isLoadingFromCache{false};
    Published<bool> isViewingFromCache{false};
    Published<std::optional<Uuid>> scrollToPageId;
};

}  // namespace ombrel::test
