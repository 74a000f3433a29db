// The view model as the startup tiles' host: what the tiles reach of the browser (the
// map, the web views, the page on show, the pins and the opening of pages).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewFactory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "ViewModels/Startup/StartupTilesHost.h"

namespace ombrel {

class BrowserViewModel::TilesHost final : public StartupTilesHost {
public:
    explicit TilesHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* mindmap() const override { return vm_.mindmap(); }
    WebViewRegistry& webViewRegistry() const override { return vm_.webViewRegistry(); }
    std::optional<SiteNode> currentSiteNode() const override { return vm_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { vm_.currentSiteNode.set(std::move(node)); }
    std::optional<Url> shownPageURL(const SiteNode& node) const override { return vm_.pins().shownPageURL(node); }
    std::optional<std::string> activeLiveTitle() const override { return vm_.activeLiveTitle.get(); }
    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }

    void togglePagePinned(const Uuid& siteNodeId, const Uuid& pageId) override {
        vm_.pins().togglePagePinned(siteNodeId, pageId);
    }
    std::optional<Page> pinnedPageShowing(const SiteNode& node, const Url& url) const override {
        return PinKeeper::pinnedPageShowing(node, url);
    }
    std::optional<Uuid> addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId, const Url& url,
                                                const std::optional<std::string>& title) override {
        return vm_.pins().addPinnedPageToSiteNode(siteNodeId, branchId, url, title);
    }
    void notePinCreated() override { vm_.pins().pinCreatedTick = vm_.pins().pinCreatedTick.get() + 1; }
    bool isLivePin(const Page& page) const override { return vm_.pins().isLivePin(page); }
    void activateLivePin(const Page& page) override { vm_.pins().activateLivePin(page); }
    void loadPinAsLivePin(const Page& page) override { vm_.pins().loadPinAsLivePin(page); }

    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const override {
        return vm_.findPageWithSiteNode(pageId);
    }
    void switchToMap(std::int64_t mapId) override { vm_.maps().switchToMapForProgrammaticOpen(mapId); }
    void noteUserVisit(const Uuid& siteNodeId) override { vm_.activation().noteUserVisit(siteNodeId); }
    void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) override {
        vm_.activation().activateExistingNode(url, node, pageId);
    }
    void forgetPageState(const Uuid& pageId) override { PageStateCache::shared().remove(pageId); }
    std::optional<Uuid> loadPageInBackground(const Page& page, const SiteNode& node) override {
        return vm_.liveWebViews().loadPageInBackground(page, node);
    }
    void destroyWebView(const Uuid& webViewId) override {
        vm_.registry_->destroyWebView(webViewId);
        vm_.navStateStore_->unregisterWebView(webViewId);
    }
    void showBoundWebView(const platform::WebViewPtr& webView, const Page& page, const Uuid& siteNodeId) override {
        const bool loading = webView->isLoading();
        vm_.activeLiveURL = std::nullopt;
        vm_.activeLiveTitle = std::nullopt;
        if (loading) vm_.loader().beginLoading();
        vm_.registry_->setWebViewActive(*webView, vm_.pins().displacedTileSwitchDisposition());
        vm_.registry_->setSourceSiteNode(*webView, siteNodeId);
        if (const auto fresh = vm_.findSiteNodeById(siteNodeId)) vm_.currentSiteNode = *fresh;
        vm_.loader().visits().setLastViewedPageId(page.id, siteNodeId);
        vm_.activation().emitTileClickOnActive(page.id, page.url, siteNodeId);
        if (!loading) vm_.activation().completeInstantSwitch();
    }

    bool isLoadAllowedForUser(const Url& url) const override {
        return PageLoader::isLoadAllowed(url, PageLoader::LoadRequester::user);
    }
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const override {
        return vm_.maps().currentMapDataStore();
    }
    std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map) const override {
        return MapDataStores::of(map);
    }
    void loadPinInStore(const Page& page, const SiteNode& node,
                        std::shared_ptr<platform::WebsiteDataStore> store) override {
        auto webView = WebViewFactory::shared().makeWebView(std::move(store));
        if (!webView) return;
        auto& registry = *vm_.registry_;
        vm_.loader().setupURLObservation(webView);
        const Uuid webViewId = registry.registerWebView(webView);
        vm_.navStateStore_->registerWebView(webViewId);
        vm_.mindmap_->bindWebView(webViewId, page.id, node.id);
        AudioPlaybackService::shared().observeWebView(webViewId, node.id);
        registry.associateWebViewWithSiteNode(*webView, node.id, page.url);
        registry.setSourceSiteNode(*webView, node.id);
        registry.markAsBackgroundLoad(*webView);
        registry.markAsWarmingPin(*webView);
        vm_.loader().standardLoad(*webView, page.url);
        registry.releaseWebViewsOverLimit(webViewId);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupStartupTiles() {
    startupTilesHost_ = std::make_unique<TilesHost>(*this);
    startupTiles_ = std::make_unique<StartupTiles>(*startupTilesHost_);
}

void BrowserViewModel::updateVideoTileRefresh() { startupTiles_->videoTile().update(); }

}  // namespace ombrel
