// The view model as the closer's host: what closing pages and site nodes reaches of the
// browser (the map, the web view pool and the page trough), and the subtopics a closed
// node leaves empty, which the topic upkeep prunes.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/PageStateCache.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::CloserHost final : public HostOf<SiteNodeCloserHost> {
public:
    using HostOf::HostOf;

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::setupSiteNodeCloser() {
    closerHost_ = std::make_unique<CloserHost>(*this);
    closing_ = std::make_unique<SiteNodeCloser>(
        *closerHost_, SiteNodeCloserParts{*historyNavigator_, *activation_, *liveWebViews_}, currentSiteNode);
    // A closed site node's subtopics go once they hold nothing live.
    closing_->siteNodeClosed().connect([this](const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
        topicUpkeep().subtopics().pruneEmptySubtopics(branchId, subtopicId);
    });
}

}  // namespace ombrel
