/*
 * Joins the browser view model, the window and the map canvas without touching a widget. Changes
 * of the current site node and live title come in from the view model and go out again as this
 * class's own signals. bindCanvas sends the canvas's and cards' callbacks to the window's
 * MapCommands, while renderCanvas pushes state the other way, from window and view model to
 * canvas. One-off requests stay in the window's state until a render has passed them on.
 */
#include "App/MapPaneModel.h"

#include "App/BrowserWindowModel.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/MapCommands.h"
#include "App/MapPaneContent.h"
#include "App/MapPaneLayout.h"
#include "App/Nodes/NodeTreeActions.h"
#include "Models/GraphContents.h"
#include "ViewModels/BrowserViewModel.h"

namespace ombrel::app {

MapPaneModel::MapPaneModel(BrowserViewModel& viewModel, BrowserWindowModel& window)
    : viewModel_(viewModel), window_(window) {
    // Listeners get only the id, so a node that was cleared arrives as an empty optional.
    connections_.push_back(viewModel_.currentSiteNode.changed().connect([this](const std::optional<SiteNode>& node) {
        currentSiteNodeChanged_.emit(node ? std::optional<Uuid>(node->id) : std::nullopt);
    }));
    connections_.push_back(
        viewModel_.activeLiveTitle.changed().connect([this](const auto&) { liveTitleChanged_.emit(); }));
}

MapPaneModel::~MapPaneModel() {
    // A sigc::connection does not disconnect when it is destroyed, and both handlers capture this,
    // so without the loop the view model could call into a dead object.
    for (auto& connection : connections_) connection.disconnect();
}

MindmapGraph* MapPaneModel::map() const { return viewModel_.mindmap(); }

const GraphContents* MapPaneModel::mapContents() const { return viewModel_.mindmapContents(); }

std::optional<Uuid> MapPaneModel::currentSiteNodeId() const {
    const auto& node = viewModel_.currentSiteNode.get();
    // Gives a copy of the id, which stays good after the current node changes.
    return node ? std::optional<Uuid>(node->id) : std::nullopt;
}

std::optional<std::string> MapPaneModel::liveTitle() const { return viewModel_.activeLiveTitle.get(); }

MapPaneLayout MapPaneModel::layout(bool toolbarHasControls) const {
    return mapPaneLayout(window_.state(), viewModel_.currentSiteNode.get().has_value(), toolbarHasControls);
}

void MapPaneModel::bindCanvas(MindmapCanvasState& canvas, NodeTreeActions& nodes) {
    // The callbacks below hold this reference, and the page click holds the canvas too, so the
    // window's commands and the canvas must outlive them. Each is assigned rather than added, so
    // binding the same canvas again replaces the handlers and one click still runs one command.
    auto& map = window_.mapCommands();
    // A site-node card shows its page in the viewer (its ring moves at once); closing
    // from the map goes through the window, so the page on screen moves on.
    canvas.onPageClick = [&canvas, &map](const SiteNode& node) {
        canvas.setCurrentPageId(node.id);
        map.openSiteNode(node);
    };
    canvas.onBeginClick = [&map] { map.begin(); };
    nodes.onPruneSiteNode = [&map](const Uuid& id, bool includeSubtree) { map.pruneSiteNode(id, includeSubtree); };
    nodes.onCloseSiblings = [&map](const Uuid& id) { map.closeSiblings(id); };
    nodes.onMoveBranchToMap = [&map](const Uuid& id, std::int64_t mapId) { map.moveTopicToMap(id, mapId); };
    nodes.onUpgradeBranchToMap = [&map](const Uuid& id) { map.upgradeTopicToMap(id); };
    nodes.onGenerateTopicSummary = [&map](const Uuid& id) { map.generateTopicSummary(id); };
    nodes.onShareBranch = [&map](const Uuid& id) { map.shareTopic(id); };
    nodes.onMakeTopicFromSiteNode = [&map](const GraphMakeTopicResult& made) { map.topicMadeFromSiteNode(made); };
    canvas.onHideAll = [&map] { map.hideAllTopics(); };
    canvas.onMergeBranch = [&map](const GraphMergeResult& result) { map.topicsMerged(result); };
    canvas.onSubtopicMerged = [&map](const GraphSubtopicMoveResult& merged, const Uuid& targetId,
                                     const Uuid& branchId) { map.subtopicMerged(merged, targetId, branchId); };
    canvas.onSiteNodeFiledInSubtopic = [&map](const GraphSubtopicFilingResult& result, const Uuid& subtopicId,
                                              const Uuid& branchId) {
        map.siteNodeFiledInSubtopic(result, subtopicId, branchId);
    };
}

void MapPaneModel::renderCanvas(MindmapCanvasState& canvas) {
    const auto& s = window_.state();
    canvas.setCurrentPageId(currentSiteNodeId());
    // What the canvas is told of the window: a modal over it, a search's probe, its pane active.
    const auto inputs = map_pane_content::canvasInputs(s, viewModel_.showSearchModal.get(),
                                                       viewModel_.currentSiteNode.get().has_value());
    canvas.setModalVisible(inputs.modalVisible);
    // The probe flag is set before the scroll request further down, so a request made during a
    // probe meets the present flag and not the one from the last render. The trigger is cleared
    // all the same, and that scroll is not tried again later.
    canvas.setSuppressScrollDuringProbe(inputs.suppressScrollDuringProbe);
    canvas.setNewTopicProbing(inputs.isNewTopicProbing);
    canvas.setActive(inputs.isActive);
    // Cleared once handed over; left set, it would pull the map back to this node on every later
    // render.
    if (s.scrollToSiteNodeTrigger) {
        canvas.requestScrollToPage(*s.scrollToSiteNodeTrigger);
        window_.clearScrollToSiteNodeTrigger();
    }
    // Not an alternative to the scroll: when both requests are waiting, one pass serves the scroll
    // first and the reset after it.
    if (s.shouldResetView) {
        canvas.resetOrRefocusView();
        window_.clearResetViewRequest();
    }
}

}  // namespace ombrel::app
