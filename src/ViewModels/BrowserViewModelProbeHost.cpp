// The view model's side of probe navigation: what the probe navigator reaches of it
// (its host), and the site-node lookups its callers use.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::ProbeHost final : public ProbeNavigatorHost {
public:
    explicit ProbeHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    void setupURLObservation(const platform::WebViewPtr& webView) override {
        vm_.loader().setupURLObservation(webView);
    }

    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId) override {
        return vm_.loader().visits().addVisitToPage(url, siteNodeId);
    }
    void bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId) override {
        vm_.loader().visits().bindWebViewToPage(webView, pageId, siteNodeId);
    }
    Uuid registerInPool(const platform::WebViewPtr& webView) override {
        return vm_.loader().visits().ensureRegistered(webView);
    }
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const platform::WebViewPtr& webView) override {
        return vm_.loader().visits().createSiteNodeFromProbe(probe, finalURL, webView);
    }
    ProbePageCreationResult createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const platform::WebViewPtr& webView,
                                                            const Uuid& branchId) override {
        return vm_.loader().visits().createSiteNodeFromProbeInBranch(probe, finalURL, webView, branchId);
    }
    void updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId) override {
        vm_.loader().visits().updateLastViewedPageForURL(url, siteNodeId);
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                 bool lineageSpawn) override {
        vm_.history().push(url, siteNodeId, pageId, lineageSpawn);
    }
    void applyPendingPinResolution(const Uuid& pageId, PendingPinOutcome outcome,
                                   const platform::WebViewPtr& webView) override {
        vm_.pins_->pending().applyPendingPinResolution(pageId, outcome, webView);
    }
    void resolvePendingPin(const platform::WebViewPtr& webView, PendingPinOutcome outcome) override {
        vm_.pins_->pending().resolvePendingPin(webView, outcome);
    }
    void pinDisplacedVisiblePage(const Uuid& siteNodeId, const Url& incomingURL) override {
        vm_.pins_->pinDisplacedVisiblePage(siteNodeId, incomingURL);
    }
    void freezeOnSameDomainPromotion(const platform::WebViewPtr& webView, const Uuid& originId,
                                     const ProbeNavigationInfo& probe, const Url& finalURL) override {
        vm_.pins_->freezeOnSameDomainPromotion(webView, originId, probe, finalURL);
    }
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId) override { vm_.pins_->pinPage(siteNodeId, pageId); }

    void refreshLoadingState() override { vm_.loader().refreshLoadingState(); }
    void handleTitleChange(const std::string& title, const platform::WebViewPtr& webView) override {
        vm_.loader().handleTitleChange(title, webView);
    }
    platform::Task<void> triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                             Uuid branchId) override {
        return vm_.triggerPageAnalysis(std::move(webView), std::move(url), siteNodeId, branchId);
    }
    platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url,
                                         std::optional<Uuid> siteNodeId) override {
        return vm_.pageCapture().extractPageInfo(std::move(webView), std::move(url), siteNodeId);
    }
    void captureWebArchive(const platform::WebViewPtr& webView, const Url& url) override {
        vm_.loader().captureWebArchive(webView, url);
    }
    void captureActiveLiveThumbnail(const platform::WebViewPtr& webView, double delay) override {
        vm_.pageCapture().captureActiveLiveThumbnail(webView, delay);
    }
    platform::Task<void> runLoadHeroTask(platform::WeakWebViewPtr webView, Url url) override {
        return vm_.pageCapture().runLoadHeroTask(std::move(webView), std::move(url));
    }
    platform::Task<void> capturePinnedPageMetadata(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                                   Uuid pageId) override {
        return vm_.pins_->capturePinnedPageMetadata(std::move(webView), std::move(url), siteNodeId, pageId);
    }
    bool isAwaitingResponse(const platform::WebView& webView) const override {
        return vm_.loader().isAwaitingResponse(webView);
    }
    platform::Task<void> pauseWhileOpen(double seconds) override { return vm_.pauseWhileOpen(seconds); }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::makeProbeNavigator() {
    probeHost_ = std::make_unique<ProbeHost>(*this);
    probes_ = std::make_unique<ProbeNavigator>(
        *probeHost_, ProbeViewState{currentSiteNode, probeWebView, newSearchProbeError, scrollToPageId,
                                    pins_->pending().pendingPinPageIds, newSearchRestore, beginModalRestore});
}

std::optional<SiteNode> BrowserViewModel::findSiteNodeById(const Uuid& id) const {
    return mindmap_ ? site_node_lookups::findSiteNodeById(*mindmap_, id) : std::nullopt;
}

std::optional<Branch> BrowserViewModel::findBranchContaining(const Uuid& siteNodeId) const {
    return mindmap_ ? site_node_lookups::findBranchContaining(*mindmap_, siteNodeId) : std::nullopt;
}

std::optional<SiteNode> BrowserViewModel::findPageByDomainInBranchExcluding(
    const Url& url, const Uuid& branchId, const std::optional<Uuid>& excludingPageId) const {
    return mindmap_ ? site_node_lookups::findPageByDomainInBranchExcluding(*mindmap_, url, branchId, excludingPageId)
                    : std::nullopt;
}

}  // namespace ombrel
