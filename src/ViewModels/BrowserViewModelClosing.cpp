// The view model as the closer's host: what closing pages and site nodes reaches of the
// browser (the map, the web view pool, the pages' saved states, the subtopics, and the
// history and page opening that settle what comes on screen after).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/PageStateCache.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::CloserHost final : public SiteNodeCloserHost {
public:
    explicit CloserHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    void forgetSavedState(const Uuid& pageId) override {
        PageStateCache::shared().remove(pageId);
        vm_.liveWebViews().dropPendingCaptures(pageId);
    }
    void pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& subtopicId) override {
        vm_.topicUpkeep().subtopics().pruneEmptySubtopics(branchId, subtopicId);
    }

    void recomputePageFlow() override { vm_.recomputePageFlow(); }
    void refreshNavigationFlags() override { vm_.historyNavigator().refreshNavigationFlags(); }
    bool canNavigateBack() override { return vm_.historyNavigator().canNavigateBack.get(); }
    void navigateBack() override { vm_.historyNavigator().navigateInHistory(HistoryDirection::back); }
    void loadPageFromNode(const SiteNode& node) override {
        vm_.activation().loadPageFromNode(node, std::nullopt, false);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupSiteNodeCloser() {
    closerHost_ = std::make_unique<CloserHost>(*this);
    closing_ = std::make_unique<SiteNodeCloser>(*closerHost_, currentSiteNode);
}

}  // namespace ombrel
