// The view model as the page filer's host: what the filer reaches of the browser (the
// map, the site node on show and the page flow), the parts below it handed in, the drop
// handler following its refiled pages, and the owner of the matcher of typed text to topics.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Filing/PageFilerHost.h"
#include "ViewModels/Filing/SemanticMatcher.h"

namespace ombrel {

class BrowserViewModel::FilerHost : public HostOf<PageFilerHost> {
public:
    using HostOf::HostOf;

    MindmapGraph* mindmap() const override { return vm_.mindmap(); }
    std::optional<SiteNode> currentSiteNode() const override { return vm_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { vm_.currentSiteNode.set(std::move(node)); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::setupPageFiler() {
    filerHost_ = std::make_unique<FilerHost>(*this);
    pageFiler_ = std::make_unique<PageFiler>(*filerHost_,
                                             PageFiler::Parts{*aiBackendSelector_, *pageCapture_, *topicUpkeep_});
    pageFiler_->followPagesReadyForFiling();
    // Back and Forward and the web views follow a refiled page to its new ids.
    pageFiler_->pagesRefiled().connect(
        [this](const std::unordered_map<Uuid, Uuid>& siteNodes, const std::unordered_map<Uuid, Uuid>& pages) {
            drops_->updateHistoryAfterRefiling(siteNodes, pages);
        });
    semanticMatcher_ = std::make_unique<SemanticMatcher>([this] { return mindmapContents(); });
}

}  // namespace ombrel
