/*
 * Fills a column with the startup dock and the site list, and shows both only in stack mode. User
 * actions go out through callbacks to the model's dock and map commands; state comes back in
 * through `render`, which reads the model afresh each time. A change in the dock's model also
 * redraws the dock by itself, between renders.
 */
#include "Views/App/StackModeColumn.h"

#include "App/BrowserWindowModel.h"
#include "App/MapCommands.h"
#include "App/MapPaneModel.h"
#include "App/StartupDockModel.h"

namespace ombrel::app {

StackModeColumn::StackModeColumn(BrowserWindowModel& model, MindmapGraph& graph, Gtk::Box& column,
                                 std::function<double()> paneWidth)
    : model_(model), list_(graph) {
    list_.set_vexpand(true);
    // List and dock both start hidden; `render(true)` brings them up.
    list_.set_visible(false);
    // The width is asked for at the press, not here, so the map opens with the pane's width at
    // that moment.
    list_.onShowMap = [this, paneWidth = std::move(paneWidth)] { model_.openToMapView(paneWidth()); };
    wireSiteList(list_.list());
    // The startup dock heads the stack list.
    dock_.set_visible(false);
    // The callbacks below capture the model's own dock through this reference, not a local copy,
    // so they stay valid after the constructor only while the model lives.
    auto& dock = model_.startupDock();
    dock_.onOpen = [&dock](Uuid pageId) { dock.open(pageId); };
    dock_.onDisable = [&dock](Uuid pageId, Uuid siteNodeId) { dock.remove(pageId, siteNodeId); };
    dock_.onFlagCurrentPage = [&dock] { dock.addCurrentPage(); };
    dock_.onDropPage = [&dock](Uuid pageId, Uuid siteNodeId, std::optional<long long> slot) {
        dock.dropPage(pageId, siteNodeId, slot);
    };
    dock_.onDropSiteNode = [&dock](Uuid siteNodeId, std::optional<long long> slot) {
        dock.dropSiteNode(siteNodeId, slot);
    };
    dock_.onReorder = [&dock](const std::vector<Uuid>& order) { dock.reorder(order); };
    column.append(dock_);
    column.append(list_);
    // A hidden dock skips the redraw and loses nothing, since `renderDock(true)` reads the entries
    // again when it is next shown.
    connections_.push_back(dock.changed().connect([weak = alive_.token(), this] {
        if (!weak.expired() && dock_.get_visible()) renderDock(true);
    }));
}

// The token expires before the connections are cut, so a handler that still runs finds it expired
// and leaves `this` alone.
StackModeColumn::~StackModeColumn() {
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

// Passes each of the list's requests to the map commands. The handlers capture `map` and not this
// column, so they rely on the model outliving the list.
void StackModeColumn::wireSiteList(views::SiteNodeListView& list) {
    auto& map = model_.mapCommands();
    list.onPageClick = [&map](const SiteNode& node) { map.openSiteNode(node); };
    list.onPruneSiteNode = [&map](const Uuid& siteNodeId, bool includeSubtree) {
        map.pruneSiteNode(siteNodeId, includeSubtree);
    };
    list.onCloseSiblings = [&map](const Uuid& siteNodeId) { map.closeSiblings(siteNodeId); };
    list.onBeginHere = [&map](const Uuid& branchId, const std::optional<Uuid>& subtopicId) { map.beginHere(branchId, subtopicId); };
    list.onBegin = [&map] { map.begin(); };
    list.onMergeBranch = [&map](const GraphMergeResult& result) { map.topicsMerged(result); };
    list.onMakeTopicFromSiteNode = [&map](const GraphMakeTopicResult& made) { map.topicMadeFromSiteNode(made); };
    list.onOrganiseBranch = [&map](const Uuid& branchId) { map.organiseTopic(branchId); };
    list.onMoveBranchToMap = [&map](const Uuid& branchId, std::int64_t mapId) { map.moveTopicToMap(branchId, mapId); };
    list.onGenerateTopicSummary = [&map](const Uuid& branchId) { map.generateTopicSummary(branchId); };
    list.onShareBranch = [&map](const Uuid& branchId) { map.shareTopic(branchId); };
    list.onUpgradeToMap = [&map](const Uuid& branchId) { map.upgradeTopicToMap(branchId); };
    list.onMoveSiteNode = [&map](const sidebar::SiteNodeMoveRequest& r) { map.moveSiteNode(r); };
    list.onAppendSiteNodeToTopLevel = [&map](const sidebar::AppendSiteNodeRequest& r) { map.appendSiteNodeToTopLevel(r); };
    list.onSubtopicMerged = [&map](const GraphSubtopicMoveResult& merged, const Uuid& targetId,
                                   const Uuid& branchId) { map.subtopicMerged(merged, targetId, branchId); };
    list.onMoveSubtopic = [&map](const sidebar::SubtopicMoveRequest& r) { map.moveSubtopic(r); };
}

// The list gets its current node and any scroll before it is made visible.
void StackModeColumn::render(bool stackMode) {
    const auto& state = model_.state();
    if (stackMode) {
        const auto& pane = model_.mapPane();
        list_.showCurrent(pane.currentSiteNodeId(), pane.liveTitle());
        // The version works as a one-time request: with 3 seen and 4 in the state, this render
        // scrolls, and the next one finds 4 on both sides and leaves the user's position alone.
        if (state.stackScrollToTopVersion != seenScrollVersion_) list_.scrollToTop();
    }
    // Stored in map mode too, so a request made while the list is hidden counts as seen and causes
    // no scroll when stack mode returns.
    seenScrollVersion_ = state.stackScrollToTopVersion;
    list_.set_visible(stackMode);
    renderDock(stackMode);
}

void StackModeColumn::renderDock(bool shown) {
    dock_.set_visible(shown);
    if (!shown) return;
    auto& dock = model_.startupDock();
    // An entry without a page counts as not live; the check for a page must come before the
    // dereference.
    dock_.show(dock.entries(),
               [&dock](const pins_dock::Entry& entry) { return entry.page && dock.isLive(*entry.page); });
}

}  // namespace ombrel::app
