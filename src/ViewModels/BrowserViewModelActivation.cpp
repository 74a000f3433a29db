// The view model as the page activator's host: what switching the viewer to a known
// page reaches of the browser (the map, the web view pool, the page pane, the page
// loader and the records of pages, the hot restore); the history and the link veil it
// calls itself.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageActivatorHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::ActivatorHost final : public PageActivatorHost {
public:
    explicit ActivatorHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr fallbackWebView() const override { return vm_.fallbackWebView_; }
    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }

    void beginLoading() override { vm_.loader().beginLoading(); }
    void resetLoadingState() override { vm_.loader().resetLoadingState(); }
    void refreshLoadingState() override { vm_.loader().refreshLoadingState(); }
    WebViewRegistry::CreatedWebView webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId) override {
        return vm_.loader().webViewForLoad(url, siteNodeId);
    }
    void standardLoad(platform::WebView& webView, const Url& url) override { vm_.loader().standardLoad(webView, url); }
    void refreshActiveLive(const platform::WebViewPtr& webView) override {
        vm_.loader().refreshActiveLive(webView, false);
    }
    void followLiveTitle(const platform::WebViewPtr& webView) override { vm_.loader().followLiveTitle(webView); }

    Uuid ensureRegistered(const platform::WebViewPtr& webView) override {
        return vm_.loader().visits().ensureRegistered(webView);
    }
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) override {
        vm_.loader().visits().setLastViewedPageId(pageId, siteNodeId);
    }
    void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) override {
        vm_.loader().visits().updateLastViewedPageId(url, siteNodeId);
    }

    bool hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node) override {
        return vm_.liveWebViews().hotRestore(webView, url, node);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupPageActivator() {
    activatorHost_ = std::make_unique<ActivatorHost>(*this);
    activation_ = std::make_unique<PageActivator>(
        *activatorHost_, PageActivatorParts{*history_, *linkVeil_},
        PageActivatorViewState{currentSiteNode, probeWebView, activeLiveURL, activeLiveTitle, isLoadingFromCache,
                               isViewingFromCache, scrollToPageId});
    // Opening a page takes the summary card of the page on show down.
    activation_->pageOpening().connect([this] { topicUpkeep().tldr().isTLDRVisible = false; });
}

}  // namespace ombrel
