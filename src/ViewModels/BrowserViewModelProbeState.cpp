// What keeps probe navigation running beside the view model's core: the
// early-promotion timer, the observation of the probe web views the load entry
// points make, the refresh of the current site node after graph changes, and the
// roll-back of a failed new search.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"

namespace ombrel {

using platform::logLine;

void BrowserViewModel::installProbeNavigation() {
    if (!probeConnections_.empty()) return;
    startEarlyPromotionTimer();
    const auto alive = probeAlive_.token();
    probeConnections_.push_back(probeWebView.willChange().connect([this, alive](const WebViewPtr& webView) {
        if (!alive.expired() && webView) setupURLObservation(webView);
    }));
    if (mindmap_)
        probeConnections_.push_back(mindmap_->changed().connect([this, alive] {
            if (!platform::Scheduler::hasMain()) return;
            platform::Scheduler::main().post([this, alive] {
                if (!alive.expired()) refreshCurrentPage();
            });
        }));
}

void BrowserViewModel::newSearchProbeFailed(const platform::WebView& webView, const std::string& title) {
    rollBackFailedNewSearch();
    newSearchProbeError = title;
    if (probeWebView.get().get() == &webView) {
        probeWebView = nullptr;
        refreshLoadingState();
    }
}

void BrowserViewModel::rollBackFailedNewSearch() {
    if (!newSearchRestore || !mindmap_) return;
    const auto record = *newSearchRestore;
    newSearchRestore.reset();
    beginModalRestore = BeginModalRestore{record.targetBranchId, record.targetSubtopicId, record.typedQuery};
    if (record.createdSiteNodeId) {
        logLine("🔙 Failed new search: rolling back created SiteNode " + record.createdSiteNodeId->toString());
        if (const auto location = findSiteNodeByIdIncludingDeleted(*record.createdSiteNodeId)) {
            mindmap_->editBranch(location->branchIndex,
                                 [&](Branch& branch) { branch.siteNodes[location->siteNodeIndex].softDelete(); });
            mindmap_->save();
        }
        if (currentSiteNode.get() && currentSiteNode.get()->id == *record.createdSiteNodeId)
            currentSiteNode.set(record.priorSiteNodeId ? findSiteNodeById(*record.priorSiteNodeId) : std::nullopt);
    }
    if (record.createdBranchId) {
        logLine("🔙 Failed new search: rolling back created topic " + record.createdBranchId->toString());
        mindmap_->closeBranch(*record.createdBranchId);
    }
}

}  // namespace ombrel
