#pragma once

// A real page loader for the tests of the parts above it (and of the loader itself),
// over a part test's world: its graph, pool, navigation states and history, the page
// pane's published state the loader moves, and the real page capture below it. What
// the loader tells the parts above it is heard and recorded (`HeardFromLoader`).

#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Capture/PageCaptureHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Loading/PageLoaderHost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// The page pane's published state the loader reads and moves (the site node on show
/// is the world's).
struct LoaderPane {
    Published<platform::WebViewPtr> probeWebView;
    Published<std::optional<std::string>> newSearchProbeError;
    Published<bool> isLoadingPage{false};
    Published<std::optional<Url>> activeLiveURL;
    Published<std::optional<std::string>> activeLiveTitle;
    Published<bool> isLoadingFromCache{false};
    Published<std::optional<Uuid>> scrollToSiteNodeId;
    std::optional<NewSearchRestore> newSearchRestore;
};

/// What the loader reaches of the browser: the world's graph, pool and navigation
/// states; the page pane shows the probe, else the active web view.
class FakeLoaderHost final : public PageLoaderHost {
public:
    FakeLoaderHost(BrowserPartTest& world, LoaderPane& pane) : world_(world), pane_(pane) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    platform::WebViewPtr visibleWebView() const override {
        return pane_.probeWebView.get() ? pane_.probeWebView.get() : world_.registry->getActiveWebView();
    }
    void announceChange() override { ++changes; }

    int changes = 0;

private:
    BrowserPartTest& world_;
    LoaderPane& pane_;
};

/// The page capture below the loader, over the same graph, pool and page pane; its
/// pauses end at once.
class LoaderCaptureHost final : public PageCaptureHost {
public:
    LoaderCaptureHost(BrowserPartTest& world, FakeLoaderHost& loaderHost) : world_(world), loaderHost_(loaderHost) {}

    MindmapGraph* mindmap() const override { return world_.graph; }
    WebViewRegistry& webViewRegistry() const override { return *world_.registry; }
    platform::WebViewPtr visibleWebView() const override { return loaderHost_.visibleWebView(); }
    std::optional<SiteNode> currentSiteNode() const override { return world_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { world_.currentSiteNode = std::move(node); }
    platform::Task<void> pauseWhileOpen(double) override { co_return; }
    void queuePageEmbedding(const Page&, const SiteNode&) override {}
    void queueEmbeddingsAfterMapSave() override {}

private:
    BrowserPartTest& world_;
    FakeLoaderHost& loaderHost_;
};

/// What the loader tells the parts above it, as heard.
struct HeardFromLoader {
    struct StartedProbe {
        const platform::WebView* webView;
        std::string url;
        bool operator==(const StartedProbe&) const = default;
    };
    explicit HeardFromLoader(PageLoader& loader) {
        loader.loadRequested().connect([this] { ++loadRequests; });
        loader.mapNeededForOpen().connect([this](std::int64_t mapId) { mapSwitches.push_back(mapId); });
        loader.navigationBegan().connect([this](const platform::WebViewPtr& webView, const Url& url) {
            probesStarted.push_back({webView.get(), url.absoluteString()});
        });
        loader.routeChanged().connect([this](const platform::WebViewPtr& webView, const Url& url) {
            probesStarted.push_back({webView.get(), url.absoluteString()});
            childSettlements.push_back(webView.get());
        });
        loader.probeLoadFinished().connect(
            [this](const platform::WebViewPtr& webView) { settledLoads.push_back(webView.get()); });
        loader.loadFinished().connect([this](const platform::WebView& webView) { finished.push_back(&webView); });
        loader.navigationCommitted().connect([this](const platform::WebView& webView) { commits.push_back(&webView); });
        loader.navigationFailed().connect([this](const platform::WebView& webView) { failures.push_back(&webView); });
        loader.pageSummaryStale().connect(
            [this](const std::string&, const Url&, const Uuid&, const Uuid& pageId) { staleSummaries.push_back(pageId); });
    }

    int loadRequests = 0;
    std::vector<std::int64_t> mapSwitches;
    /// Navigations begun by the page and route changes, in order.
    std::vector<StartedProbe> probesStarted;
    std::vector<const platform::WebView*> childSettlements;
    std::vector<const platform::WebView*> settledLoads;
    std::vector<const platform::WebView*> finished;
    std::vector<const platform::WebView*> commits;
    std::vector<const platform::WebView*> failures;
    std::vector<Uuid> staleSummaries;
};

/// The real loader and capture over the world (made once the world has started) and
/// the page pane's state, which outlives it.
struct RealPageLoader {
    RealPageLoader(BrowserPartTest& world, LoaderPane& pane)
        : host(world, pane),
          captureHost(world, host),
          capture(captureHost),
          loader(host,
                 PageLoaderViewState{world.currentSiteNode, pane.probeWebView, pane.newSearchProbeError,
                                     pane.isLoadingPage, pane.activeLiveURL, pane.activeLiveTitle,
                                     pane.isLoadingFromCache, pane.scrollToSiteNodeId, pane.newSearchRestore},
                 PageLoader::Parts{capture, *world.history}),
          heard(loader) {}

    FakeLoaderHost host;
    LoaderCaptureHost captureHost;
    PageCapture capture;
    PageLoader loader;
    HeardFromLoader heard;
};

}  // namespace ombrel::test
