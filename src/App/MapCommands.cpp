/*
 * Receives the commands given on a map or in its lists and hands each to the part that carries it
 * out: the window model for opening, beginning, pruning and closing, and the view model's parts
 * for moves, upkeep, sharing and loading. Methods that take a graph result, such as
 * topicsMerged(), run after the graph has been edited and pass that result on for follow-up. The
 * move methods instead take a request for an edit still to be made.
 */
#include "App/MapCommands.h"

#include "App/AppNotifications.h"
#include "App/BrowserWindowModel.h"
#include "App/Sidebar/MoveRequests.h"
#include "Models/GraphEditResults.h"
#include "Models/MindmapGraph.h"
#include "Platform/NotificationCenter.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

MapCommands::MapCommands(BrowserViewModel& viewModel, BrowserWindowModel& window)
    : viewModel_(viewModel), window_(window) {}

void MapCommands::openSiteNode(const SiteNode& node) { window_.handlePageClick(node); }

void MapCommands::begin() { window_.beginFromCanvas(); }

void MapCommands::beginHere(const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
    window_.beginHere(branchId, subtopicId);
}

// Callers hold only an id, so the node is looked up when the command runs. If it has gone in the
// meantime, nothing happens; closeSiblings() works the same way.
void MapCommands::pruneSiteNode(const Uuid& siteNodeId, bool includeSubtree) {
    if (const auto node = viewModel_.findSiteNodeById(siteNodeId)) window_.handlePrune(*node, includeSubtree);
}

void MapCommands::closeSiblings(const Uuid& siteNodeId) {
    if (const auto node = viewModel_.findSiteNodeById(siteNodeId)) window_.handleCloseSiblings(*node);
}

// The view is reset after the branches are hidden, so the reset is asked for with the new state in
// place. Without a graph neither step happens.
void MapCommands::hideAllTopics() {
    auto* graph = viewModel_.mindmap();
    if (!graph) return;
    graph->hideAllBranches();
    window_.requestResetView();
}

void MapCommands::topicsMerged(const MindmapGraph::MergeResult& result) { viewModel_.drops().updateHistoryAfterMerge(result); }

void MapCommands::topicMadeFromSiteNode(const MindmapGraph::MakeTopicResult& made) {
    viewModel_.drops().updateHistoryAfterMakeTopic(made);
}

void MapCommands::subtopicMerged(const MindmapGraph::SubtopicMoveResult& merged, const Uuid& targetId,
                                 const Uuid& branchId) {
    viewModel_.drops().followSubtopicMerge(merged, targetId, branchId);
}

void MapCommands::siteNodeFiledInSubtopic(const MindmapGraph::SubtopicFilingResult& result, const Uuid& subtopicId,
                                          const Uuid& branchId) {
    viewModel_.drops().followSiteNodeIntoSubtopic(result, subtopicId, branchId);
}

// The ids are passed by position, and swapping two of the same type would still compile. The order
// is node, source topic, target topic, target subtopic, target parent, then the node to land
// before.
void MapCommands::moveSiteNode(const sidebar::SiteNodeMoveRequest& r) {
    viewModel_.drops().moveSiteNode(r.siteNodeId, r.fromBranchId, r.toBranchId, r.toSubtopicId, r.toParentId,
                                    r.beforeSiteNodeId);
}

// Carries no subtopic, parent or sibling, unlike moveSiteNode(): the target topic alone decides
// the place.
void MapCommands::appendSiteNodeToTopLevel(const sidebar::AppendSiteNodeRequest& r) {
    viewModel_.drops().appendSiteNodeToTopLevel(r.siteNodeId, r.fromBranchId, r.toBranchId);
}

// Passed by position as well: subtopic, source topic, target topic, target parent, then the
// subtopic to land before.
void MapCommands::moveSubtopic(const sidebar::SubtopicMoveRequest& r) {
    viewModel_.drops().moveSubtopic(r.subtopicId, r.fromBranchId, r.toBranchId, r.toParentSubtopicId,
                                    r.beforeSubtopicId);
}

void MapCommands::moveTopicToMap(const Uuid& branchId, std::int64_t mapId) { viewModel_.maps().moveBranchToMap(branchId, mapId); }

void MapCommands::upgradeTopicToMap(const Uuid& branchId) { viewModel_.maps().upgradeBranchToMap(branchId); }

void MapCommands::generateTopicSummary(const Uuid& branchId) {
    viewModel_.topicUpkeep().summaries().generateTopicSummary(branchId);
}

void MapCommands::shareTopic(const Uuid& branchId) { viewModel_.sharing().beginShareBranch(branchId); }

// With a current branch for sharing, the page is loaded into that branch by its id; without one it
// goes through the general loadURL().
void MapCommands::openSharedLink(const Url& url) {
    if (const auto branch = viewModel_.sharing().currentBranchForSharing())
        viewModel_.loader().loadURLInBranch(url.absoluteString(), branch->id, std::nullopt);
    else
        viewModel_.loader().loadURL(url.absoluteString(), true);
}

// Posted as a notification instead of a direct call, so nothing is returned and this class does
// not learn who acts on it. The id travels as text under "branchId", since JSON has no UUID type;
// an observer has to parse it back.
void MapCommands::organiseTopic(const Uuid& branchId) {
    platform::NotificationCenter::defaultCenter().post(notifications::ombrelOrganiseTopic,
                                                       nlohmann::json{{"branchId", branchId.toString()}});
}

}  // namespace ombrel::app
