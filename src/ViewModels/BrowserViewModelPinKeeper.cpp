// The view model as the pins' host: what the pins reach of the browser (the map, the
// web view pool, the page on show, and the loading and showing of pages).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::PinsHost final : public PinKeeperHost {
public:
    explicit PinsHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr fallbackWebView() const override { return vm_.fallbackWebView_; }

    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
    std::vector<Uuid> troughPinnedPageIds() const override { return vm_.pageFlow.get().pinnedPageIds; }
    void updateWebViewFreezeStates() override { vm_.liveWebViews().updateWebViewFreezeStates(); }

    void noteUserVisit(const Uuid& siteNodeId) override { vm_.activation().noteUserVisit(siteNodeId); }
    void loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch) override {
        vm_.activation().loadPageFromNode(node, targetURL, skipTouch);
    }
    void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) override {
        vm_.activation().activateExistingNode(url, node, pageId);
    }
    void emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url, const Uuid& siteNodeId) override {
        vm_.activation().emitTileClickOnActive(pageId, url, siteNodeId);
    }
    void completeInstantSwitch() override { vm_.activation().completeInstantSwitch(); }
    void standardLoad(platform::WebView& webView, const Url& url) override {
        vm_.loader().standardLoad(webView, url);
    }
    void loadPageInBackground(const Page& page, const SiteNode& node) override {
        (void)vm_.liveWebViews().loadPageInBackground(page, node);
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                 bool lineageSpawn) override {
        vm_.history().push(url, siteNodeId, pageId, lineageSpawn);
    }

    bool mayLoadWithoutTheUser(const Url& url) const override {
        return PageLoader::isLoadAllowed(url, PageLoader::LoadRequester::automation);
    }
    platform::WebViewPtr webViewForLoad(const Url& url) override {
        return vm_.loader().webViewForLoad(url, std::nullopt).webView;
    }
    void setupURLObservation(const platform::WebViewPtr& webView) override {
        vm_.loader().setupURLObservation(webView);
    }
    Uuid registerInPool(const platform::WebViewPtr& webView) override {
        return vm_.loader().visits().ensureRegistered(webView);
    }

    void persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL,
                             const platform::WebView& webView) override {
        vm_.pageCapture().persistHeroImageURL(heroURL, pageURL, webView);
    }
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId) override {
        vm_.topicUpkeep().propagateSummaryFromSiteNode(siteNodeId, branchId, true);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupPins() {
    pinsHost_ = std::make_unique<PinsHost>(*this);
    pins_ = std::make_unique<PinKeeper>(*pinsHost_, PinViewState{currentSiteNode, activeLiveURL, activeLiveTitle});
}

}  // namespace ombrel
