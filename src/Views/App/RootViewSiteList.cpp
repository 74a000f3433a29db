// The site list of stack mode: where its commands and drops go.

#include "App/AppNotifications.h"
#include "Views/App/RootView.h"

#include "Platform/NotificationCenter.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

void RootView::installSiteListCallbacks(views::SiteNodeListView& list) {
    list.onPageClick = [this](const SiteNode& node) { content_->handlePageClick(node); };
    list.onPruneSiteNode = [this](const SiteNode& node, bool includeSubtree) {
        if (const auto live = viewModel_.findSiteNodeById(node.id)) content_->handlePrune(*live, includeSubtree);
    };
    list.onCloseSiblings = [this](const SiteNode& node) {
        if (const auto live = viewModel_.findSiteNodeById(node.id)) content_->handleCloseSiblings(*live);
    };
    list.onBeginHere = [this](const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
        content_->beginHere(branchId, subtopicId);
    };
    list.onBegin = [this] { content_->beginFromCanvas(); };
    list.onMergeBranch = [this](const MindmapGraph::MergeResult& result) {
        viewModel_.drops().updateHistoryAfterMerge(result);
    };
    list.onMakeTopicFromSiteNode = [this](const MindmapGraph::MakeTopicResult& made) {
        viewModel_.drops().updateHistoryAfterMakeTopic(made);
    };
    list.onOrganiseBranch = [](const Uuid& branchId) {
        platform::NotificationCenter::defaultCenter().post(notifications::ombrelOrganiseTopic,
                                                           nlohmann::json{{"branchId", branchId.toString()}});
    };
    // The view model's move: the viewer follows the topic, the web views of its pages
    // are torn down and the old map's history steps back past it.
    list.onMoveBranchToMap = [this](const Uuid& branchId, std::int64_t mapId) {
        viewModel_.maps().moveBranchToMap(branchId, mapId);
    };
    list.onGenerateTopicSummary = [this](const Uuid& branchId) { viewModel_.topicUpkeep().summaries().generateTopicSummary(branchId); };
    list.onShareBranch = [this](const Uuid& branchId) { viewModel_.sharing().beginShareBranch(branchId); };
    // The view model's upgrade, so the viewer follows the topic into its new map.
    list.onUpgradeToMap = [this](const Uuid& branchId) { viewModel_.maps().upgradeBranchToMap(branchId); };
    // The view model's drops: inside one topic a node keeps its id, into another it is
    // copied under fresh ids; a node of the same site at the drop position takes it in.
    // The history, the live web views and the viewer follow the copies.
    list.onMoveSiteNode = [this](const sidebar::SiteNodeMoveRequest& r) {
        viewModel_.drops().moveSiteNode(r.siteNodeId, r.fromBranchId, r.toBranchId, r.toSubtopicId, r.toParentId,
                                        r.beforeSiteNodeId);
    };
    list.onAppendSiteNodeToTopLevel = [this](const sidebar::AppendSiteNodeRequest& r) {
        viewModel_.drops().appendSiteNodeToTopLevel(r.siteNodeId, r.fromBranchId, r.toBranchId);
    };
    list.onSubtopicMerged = [this](const MindmapGraph::SubtopicMoveResult& merged, const Uuid& targetId,
                                   const Uuid& branchId) {
        viewModel_.drops().followSubtopicMerge(merged, targetId, branchId);
    };
    list.onMoveSubtopic = [this](const sidebar::SubtopicMoveRequest& r) {
        viewModel_.drops().moveSubtopic(r.subtopicId, r.fromBranchId, r.toBranchId, r.toParentSubtopicId,
                                        r.beforeSubtopicId);
    };
}

}  // namespace ombrel::app
