// The state probe navigation reads and writes on the view model: the pool and the
// navigation state store it works with, the current site node, the history trail
// of filed visits and the roll-back of a failed new search.

#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

using platform::logLine;

WebViewRegistry& BrowserViewModel::probePool() const { return pool_ ? *pool_ : WebViewRegistry::shared(); }

NavigationStateStore& BrowserViewModel::probeNavStates() const {
    if (!navStates_) navStates_ = std::make_shared<NavigationStateStore>();
    return *navStates_;
}

void BrowserViewModel::usePoolForTesting(WebViewRegistry* registry) { pool_ = registry; }

void BrowserViewModel::setCurrentSiteNodeValue(std::optional<SiteNode> siteNode) {
    currentSiteNode_ = std::move(siteNode);
    // Showing a site node brings its topic back when it was hidden.
    if (currentSiteNode_ && mindmap_) mindmap_->unhideBranchIfHidden(currentSiteNode_->id);
}

void BrowserViewModel::recordHistoryVisit(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                          bool lineageSpawn) {
    const auto branch = findBranchContaining(siteNodeId);
    if (!branch) {
        logLine("⚠️ pushToNavigationHistory: siteNode " + siteNodeId.toString() + " not found in any branch — skipping");
        return;
    }
    if (!historyVisits_.empty() && historyVisits_.back().pageId == pageId && historyVisits_.back().siteNodeId == siteNodeId)
        return;
    historyVisits_.push_back(HistoryVisit{url, siteNodeId, pageId, lineageSpawn});
    std::optional<std::string> title;
    if (const auto node = findSiteNodeById(siteNodeId))
        for (const auto& page : node->pages)
            if (page.id == pageId) title = page.title;
    try {
        db::NavigationHistoryRepository(db::DatabaseManager::shared())
            .push(url, pageId, siteNodeId, branch->id, title, branch->mapId, false, lineageSpawn);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ pushToNavigationHistory failed: ") + error.what());
    }
}

void BrowserViewModel::rollBackFailedNewSearch() {
    if (!newSearchRestoreRecord || !mindmap_) return;
    const auto record = *newSearchRestoreRecord;
    newSearchRestoreRecord.reset();
    if (record.createdSiteNodeId) {
        logLine("🔙 Failed new search: rolling back created SiteNode " + record.createdSiteNodeId->toString());
        if (const auto location = findSiteNodeByIdIncludingDeleted(*record.createdSiteNodeId)) {
            mindmap_->editBranch(location->branchIndex,
                                 [&](Branch& branch) { branch.siteNodes[location->siteNodeIndex].softDelete(); });
            mindmap_->save();
        }
        if (currentSiteNode_ && currentSiteNode_->id == *record.createdSiteNodeId)
            setCurrentSiteNodeValue(record.priorSiteNodeId ? findSiteNodeById(*record.priorSiteNodeId) : std::nullopt);
    }
    if (record.createdBranchId) {
        logLine("🔙 Failed new search: rolling back created topic " + record.createdBranchId->toString());
        mindmap_->closeBranch(*record.createdBranchId);
    }
}

}  // namespace ombrel
