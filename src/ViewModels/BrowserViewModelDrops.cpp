// The view model as the drop handler's host: what drops and remaps reach of the browser
// (the map, the web view pool, the site node on show, the ledger, the pins and the
// topic upkeep).

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Drops/DropHandlerHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::DropsHost : public DropHandlerHost {
public:
    explicit DropsHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    WebViewRegistry& webViewRegistry() const override { return owner_.webViewRegistry(); }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { owner_.currentSiteNode.set(std::move(node)); }
    void scrollToSiteNode(const Uuid& siteNodeId) override { owner_.scrollToPageId = siteNodeId; }
    void recomputePageFlow() override { owner_.recomputePageFlow(); }
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const override {
        return owner_.findSiteNodeById(siteNodeId);
    }
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) override {
        owner_.loader().visits().setLastViewedPageId(pageId, siteNodeId);
    }
    void noteUserVisit(const Uuid& siteNodeId) override { owner_.activation().noteUserVisit(siteNodeId); }
    void showPage(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) override {
        owner_.activation().activateExistingNode(url, node, pageId);
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        owner_.history().push(url, siteNodeId, pageId, false);
    }
    void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                      const std::unordered_map<Uuid, Uuid>& pageMapping) override {
        owner_.history().remap(siteNodeMapping, pageMapping);
    }
    void refreshActiveWebViewNavState() override { owner_.historyNavigator().refreshActiveWebViewNavState(); }
    std::optional<FrozenPin> freezeWebViewAsLivePin(const platform::WebViewPtr& webView,
                                                    const Uuid& siteNodeId) override {
        return owner_.pins().freezeWebViewAsLivePin(webView, siteNodeId);
    }
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                      bool scheduleRefresh) override {
        owner_.topicUpkeep().propagateSummaryFromSiteNode(siteNodeId, branchId, triggerRefinement, scheduleRefresh);
    }
    void propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId, bool triggerRefinement) override {
        owner_.topicUpkeep().propagateSummaryFromSubtopic(subtopicId, branchId, triggerRefinement);
    }
    void queueBranchForRefinement(const Uuid& branchId) override {
        owner_.topicUpkeep().queueBranchForRefinement(branchId);
    }
    void requestSubtopicNaming(const Uuid& subtopicId, const Uuid& branchId) override {
        owner_.topicUpkeep().subtopics().requestSubtopicRefinement(subtopicId, branchId, false);
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupDropHandler() {
    dropsHost_ = std::make_unique<DropsHost>(*this);
    drops_ = std::make_unique<DropHandler>(*dropsHost_);
}

}  // namespace ombrel
