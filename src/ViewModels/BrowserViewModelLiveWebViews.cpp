// The view model as the live web views' host: the map, the pool and its bound's
// setting and the page pane; and the live-page lookups the view model's own files share.

#include "Models/SiteNodeLookups.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Models/SettingsManager.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

namespace ombrel {

class BrowserViewModel::LiveViewsHost final : public HostOf<LiveWebViewsHost> {
public:
    using HostOf::HostOf;

    MindmapGraph* mindmap() const override { return vm_.mindmap(); }
    WebViewRegistry& webViewRegistry() const override { return vm_.webViewRegistry(); }
    platform::Observable<std::int64_t>& maxLiveWebViewsSetting() const override {
        return SettingsManager::shared().maxLiveWebViews;
    }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    void leaveCachedView() override {
        vm_.isLoadingFromCache = false;
        vm_.isViewingFromCache = false;
    }
};

void BrowserViewModel::setupLiveWebViews() {
    liveViewsHost_ = std::make_unique<LiveViewsHost>(*this);
    liveWebViews_ = std::make_unique<LiveWebViews>(*liveViewsHost_, *loader_);
}

std::optional<std::pair<Page, SiteNode>> BrowserViewModel::findLivePage(
    const std::function<bool(const Page&)>& matches) const {
    return mindmap_ ? site_node_lookups::findLivePage(*mindmapContents(), matches) : std::nullopt;
}

std::optional<std::pair<Page, SiteNode>> BrowserViewModel::findPageWithSiteNode(const Uuid& pageId) const {
    return mindmap_ ? site_node_lookups::findPageWithSiteNode(*mindmapContents(), pageId) : std::nullopt;
}

}  // namespace ombrel
