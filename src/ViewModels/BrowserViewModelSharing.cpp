// The view model as sharing's host: what the share coordinator reaches of the browser
// (the map, the site node on show and the topics' summary documents).

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Sharing/ShareCoordinatorHost.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::SharingHost : public ShareCoordinatorHost {
public:
    explicit SharingHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    TopicSummaryStore* topicSummaryStore() const override {
        return owner_.topicUpkeep().summaries().topicSummaryStore();
    }
    void reloadTopicSummary(const Uuid& branchId) override {
        owner_.topicUpkeep().summaries().reloadSummaryWebView(branchId);
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupShareCoordinator() {
    sharingHost_ = std::make_unique<SharingHost>(*this);
    sharing_ = std::make_unique<ShareCoordinator>(*sharingHost_);
}

}  // namespace ombrel
