// The view model as the page loader's host: what loading reaches of the browser (the
// map, the web view pool, the page pane, the navigation follow-ups' probes and their
// settling, the summary card, the link veil, the page's capture and filing, and the
// history).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Loading/PageLoaderHost.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::LoaderHost final : public PageLoaderHost {
public:
    explicit LoaderHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    void announceChange() override { vm_.objectWillChange_.emit(); }
    void switchToMapForProgrammaticOpen(std::int64_t mapId) override {
        vm_.maps().switchToMapForProgrammaticOpen(mapId);
    }

    void hideSummaryCard() override { vm_.topicUpkeep().tldr().isTLDRVisible = false; }
    void hideSummaryCardOfOtherPage(const Url& url) override { vm_.topicUpkeep().tldr().hideTLDRIfDifferentURL(url); }
    void clearLinkVeil() override { vm_.linkVeil().clear(); }
    void webViewCommitted(const platform::WebView& webView) override { vm_.liveWebViews().webViewDidCommit(webView); }

    void startProbeForNavigation(const platform::WebViewPtr& webView, const Url& url) override {
        vm_.followUps().startProbeForNavigation(webView, url);
    }
    void cancelSettlement(const platform::WebView& webView) override { vm_.probes().cancelSettlement(webView); }
    void startChildSettlement(const platform::WebViewPtr& webView) override {
        vm_.probes().startChildSettlement(webView);
    }
    void settleFinishedLoad(const platform::WebViewPtr& webView) override { vm_.probes().settleFinishedLoad(webView); }
    void formChainFinished(const platform::WebView& webView) override {
        vm_.topicUpkeep().formSubmits().formChainFinished(webView);
    }

    bool updatePendingPageTitle(const std::string& title, const platform::WebViewPtr& webView) override {
        return vm_.pageCapture().updatePendingPageInfo(title, std::nullopt, webView);
    }
    platform::Task<void> captureLoadScreenshot(platform::WebViewPtr webView, Url url) override {
        return vm_.pageCapture().runLoadScreenshotTask(std::move(webView), std::move(url));
    }
    platform::Task<void> captureLoadHero(platform::WeakWebViewPtr webView, Url url) override {
        return vm_.pageCapture().runLoadHeroTask(std::move(webView), std::move(url));
    }
    void updateExistingPageTitle(const Url& url, const std::string& title, const Uuid& siteNodeId,
                                 const Uuid& pageId) override {
        vm_.pageCapture().updateExistingPageInfo(url, title, std::nullopt, siteNodeId, pageId);
    }
    platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url,
                                         std::optional<Uuid> siteNodeId) override {
        return vm_.pageCapture().extractPageInfo(std::move(webView), std::move(url), siteNodeId);
    }
    platform::Task<void> refreshPageSummary(std::string html, Url url, Uuid siteNodeId, Uuid pageId) override {
        return vm_.pageFiler().refreshPageSummary(std::move(html), std::move(url), siteNodeId, pageId);
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        vm_.history().push(url, siteNodeId, pageId, false);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupPageLoader() {
    loaderHost_ = std::make_unique<LoaderHost>(*this);
    loader_ = std::make_unique<PageLoader>(
        *loaderHost_, PageLoaderViewState{currentSiteNode, probeWebView, newSearchProbeError, isLoadingPage,
                                          activeLiveURL, activeLiveTitle, isLoadingFromCache, scrollToPageId,
                                          newSearchRestore});
}

}  // namespace ombrel
