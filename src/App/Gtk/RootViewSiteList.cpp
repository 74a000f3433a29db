// The site list of stack mode: where its commands and drops go.

#include "App/AppNotifications.h"
#include "App/Gtk/RootView.h"

#include "Platform/NotificationCenter.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

void RootView::installSiteListCallbacks(views::SiteNodeListView& list) {
    auto& graph = *viewModel_.mindmap();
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
    list.onMergeBranch = [this](const MindmapGraph::MergeResult& result) { viewModel_.updateHistoryAfterMerge(result); };
    list.onMakeTopicFromSiteNode = [this](const MindmapGraph::MakeTopicResult& made) {
        viewModel_.updateHistoryAfterMakeTopic(made);
    };
    list.onOrganiseBranch = [](const Uuid& branchId) {
        platform::NotificationCenter::defaultCenter().post(notifications::ombrelOrganiseTopic,
                                                           nlohmann::json{{"branchId", branchId.toString()}});
    };
    // The view model's move: the viewer follows the topic, the web views of its pages
    // are torn down and the old map's history steps back past it.
    list.onMoveBranchToMap = [this](const Uuid& branchId, std::int64_t mapId) {
        viewModel_.moveBranchToMap(branchId, mapId);
    };
    list.onGenerateTopicSummary = [this](const Uuid& branchId) { viewModel_.generateTopicSummary(branchId); };
    // The view model's upgrade, so the viewer follows the topic into its new map.
    list.onUpgradeToMap = [this](const Uuid& branchId) { viewModel_.upgradeBranchToMap(branchId); };
    // Moves carried out by the graph's own operations: inside one topic the node keeps
    // its id; into another topic it is copied under fresh ids, and the history and the
    // live web views follow the copies.
    list.onMoveSiteNode = [this, &graph](const sidebar::SiteNodeMoveRequest& r) {
        if (r.fromBranchId == r.toBranchId) {
            graph.reorderSiteNode(r.siteNodeId, r.fromBranchId, r.toSubtopicId, r.toParentId, r.beforeSiteNodeId);
            return;
        }
        if (const auto moved = graph.moveSiteNodeToBranch(r.siteNodeId, r.fromBranchId, r.toBranchId, r.toSubtopicId,
                                                          r.toParentId, r.beforeSiteNodeId))
            viewModel_.updateHistoryAfterAssistReorg(moved->siteNodeIdMapping, moved->pageIdMapping);
    };
    list.onAppendSiteNodeToTopLevel = [this, &graph](const sidebar::AppendSiteNodeRequest& r) {
        if (r.fromBranchId == r.toBranchId) {
            graph.moveSiteNodeToEndOfTopLevel(r.siteNodeId, r.fromBranchId);
            return;
        }
        if (const auto moved = graph.moveSiteNodeToBranch(r.siteNodeId, r.fromBranchId, r.toBranchId, std::nullopt,
                                                          std::nullopt, std::nullopt))
            viewModel_.updateHistoryAfterAssistReorg(moved->siteNodeIdMapping, moved->pageIdMapping);
    };
    list.onMoveSubtopic = [this, &graph](const sidebar::SubtopicMoveRequest& r) {
        if (r.fromBranchId == r.toBranchId) {
            graph.reorderSubtopic(r.subtopicId, r.fromBranchId, r.toParentSubtopicId, r.beforeSubtopicId);
            return;
        }
        if (const auto moved = graph.moveSubtopicToBranch(r.subtopicId, r.fromBranchId, r.toBranchId,
                                                          r.toParentSubtopicId, r.beforeSubtopicId))
            viewModel_.updateHistoryAfterAssistReorg(moved->siteNodeIdRemap, moved->pageIdRemap);
    };
}

}  // namespace ombrel::app
