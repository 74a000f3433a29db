// The site list of stack mode: its commands and drops go to the map's commands.

#include "Views/App/RootView.h"

#include "App/MapCommands.h"

namespace ombrel::app {

// Gives each callback of a site list a forwarder to the model's map commands, so the list itself
// never changes the map from here. Callbacks that get a whole site node pass on only its id,
// except opening, which passes the node. The move and append requests go through untouched.
void RootView::installSiteListCallbacks(views::SiteNodeListView& list) {
    // The lambdas capture what this reference refers to, not the local name, so they stay valid
    // after the method returns. The map commands must live as long as the list can still call
    // back.
    auto& map = model_->mapCommands();
    list.onPageClick = [&map](const SiteNode& node) { map.openSiteNode(node); };
    list.onPruneSiteNode = [&map](const SiteNode& node, bool includeSubtree) { map.pruneSiteNode(node.id, includeSubtree); };
    list.onCloseSiblings = [&map](const SiteNode& node) { map.closeSiblings(node.id); };
    list.onBeginHere = [&map](const Uuid& branchId, const std::optional<Uuid>& subtopicId) { map.beginHere(branchId, subtopicId); };
    list.onBegin = [&map] { map.begin(); };
    // This callback carries a result, not a request: the command is told of a merge and given its
    // outcome.
    list.onMergeBranch = [&map](const MindmapGraph::MergeResult& result) { map.topicsMerged(result); };
    list.onMakeTopicFromSiteNode = [&map](const MindmapGraph::MakeTopicResult& made) { map.topicMadeFromSiteNode(made); };
    list.onOrganiseBranch = [&map](const Uuid& branchId) { map.organiseTopic(branchId); };
    list.onMoveBranchToMap = [&map](const Uuid& branchId, std::int64_t mapId) { map.moveTopicToMap(branchId, mapId); };
    list.onGenerateTopicSummary = [&map](const Uuid& branchId) { map.generateTopicSummary(branchId); };
    list.onShareBranch = [&map](const Uuid& branchId) { map.shareTopic(branchId); };
    list.onUpgradeToMap = [&map](const Uuid& branchId) { map.upgradeTopicToMap(branchId); };
    list.onMoveSiteNode = [&map](const sidebar::SiteNodeMoveRequest& r) { map.moveSiteNode(r); };
    list.onAppendSiteNodeToTopLevel = [&map](const sidebar::AppendSiteNodeRequest& r) { map.appendSiteNodeToTopLevel(r); };
    list.onSubtopicMerged = [&map](const MindmapGraph::SubtopicMoveResult& merged, const Uuid& targetId,
                                   const Uuid& branchId) { map.subtopicMerged(merged, targetId, branchId); };
    list.onMoveSubtopic = [&map](const sidebar::SubtopicMoveRequest& r) { map.moveSubtopic(r); };
}

}  // namespace ombrel::app
