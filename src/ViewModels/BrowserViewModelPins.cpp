#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"

namespace ombrel {

bool BrowserViewModel::isPagePinned(const Uuid& siteNodeId, const Uuid& pageId) const {
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location) return false;
    for (const auto& page : location->siteNode.pages)
        if (page.id == pageId) return page.isPinned();
    return false;
}

void BrowserViewModel::togglePagePin(const Uuid& siteNodeId, const Uuid& pageId) {
    if (!mindmap_) return;
    if (!isPagePinned(siteNodeId, pageId)) {
        pinPage(siteNodeId, pageId);
    } else {
        const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
        if (!location) return;
        mindmap_->editBranch(location->branchIndex, [&](Branch& branch) {
            for (auto& page : branch.siteNodes[location->siteNodeIndex].pages)
                if (page.id == pageId) page.setPinned(false, Date::now());
        });
        mindmap_->save();
    }
    const auto& current = currentSiteNode.get();
    if (current && current->id == siteNodeId) refreshCurrentPage();
}

}  // namespace ombrel
