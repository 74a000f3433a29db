// The view model's side of probe navigation: what the probe navigator reaches of it
// (its host: the map and the pool; the parts below it, the pins and topic upkeep among
// them, it is handed), and the site-node lookups its callers use.

#include "Models/SiteNodeLookups.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::ProbeHost final : public RecordsHost<ProbeNavigatorHost> {
public:
    using RecordsHost::RecordsHost;

    platform::Task<void> pauseWhileOpen(double seconds) override { return vm_.pauseWhileOpen(seconds); }
};

void BrowserViewModel::makeProbeNavigator() {
    probeHost_ = std::make_unique<ProbeHost>(*this);
    probes_ = std::make_unique<ProbeNavigator>(
        *probeHost_, ProbeViewState{currentSiteNode, probeWebView, newSearchProbeError, scrollToSiteNodeId,
                                    pins_->pending().pendingPinPageIds, newSearchRestore, beginModalRestore},
        ProbeNavigator::Parts{*loader_, *pageCapture_, *history_, *pins_, *topicUpkeep_});
}

std::optional<SiteNode> BrowserViewModel::findSiteNodeById(const Uuid& id) const {
    return mindmap_ ? site_node_lookups::findSiteNodeById(*mindmapContents(), id) : std::nullopt;
}

std::optional<Branch> BrowserViewModel::findBranchContaining(const Uuid& siteNodeId) const {
    return mindmap_ ? site_node_lookups::findBranchContaining(*mindmapContents(), siteNodeId) : std::nullopt;
}

std::optional<SiteNode> BrowserViewModel::findPageByDomainInBranchExcluding(
    const Url& url, const Uuid& branchId, const std::optional<Uuid>& excludingPageId) const {
    if (!mindmap_) return std::nullopt;
    return site_node_lookups::findPageByDomainInBranchExcluding(*mindmapContents(), url, branchId, excludingPageId);
}

}  // namespace ombrel
