// The view model as the page filer's host: what the filer reaches of the browser (the
// map, the AI backend, the site node on show, the page flow, Back and Forward, and the
// topic upkeep), and the owner of the matcher of typed text to topics.

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Capture/PageCapture.h"

#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Filing/PageFilerHost.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::FilerHost : public PageFilerHost {
public:
    explicit FilerHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::shared_ptr<AIBackend> ensureAIBackend() override { return owner_.aiBackendSelector().ensure(); }
    platform::Task<std::optional<PageAnalysis>> requestPageAnalysis(Url url, std::string html, std::string title,
                                                                    std::string description) override {
        return owner_.aiBackendSelector().requestPageAnalysis(std::move(url), std::move(html), std::move(title),
                                                              std::move(description));
    }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { owner_.currentSiteNode.set(std::move(node)); }
    std::optional<SiteNode> siteNodeOfSameSite(const Url& url, const Uuid& branchId,
                                              const std::optional<Uuid>& excluding) const override {
        return owner_.findPageByDomainInBranchExcluding(url, branchId, excluding);
    }
    void recomputePageFlow() override { owner_.recomputePageFlow(); }
    void followRefiledPages(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                            const std::unordered_map<Uuid, Uuid>& pageMapping) override {
        owner_.drops().updateHistoryAfterRefiling(siteNodeMapping, pageMapping);
    }
    void pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId) override {
        owner_.pageCapture().pageTextChanged(siteNodeId, pageId);
    }
    void queueBranchForRefinement(const Uuid& branchId) override {
        owner_.topicUpkeep().queueBranchForRefinement(branchId);
    }
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                      bool scheduleRefresh) override {
        owner_.topicUpkeep().propagateSummaryFromSiteNode(siteNodeId, branchId, triggerRefinement, scheduleRefresh);
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupPageFiler() {
    filerHost_ = std::make_unique<FilerHost>(*this);
    pageFiler_ = std::make_unique<PageFiler>(*filerHost_);
    semanticMatcher_ = std::make_unique<SemanticMatcher>([this] { return mindmap(); });
}

}  // namespace ombrel
