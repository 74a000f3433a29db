// The map pane's toolbar: built over the canvas's top trailing corner and redrawn
// from the root view's state whenever it changes.

#include "Views/App/RootView.h"

#include "App/MapPaneContent.h"
#include "App/MapCommands.h"
#include "Views/App/StackModeColumn.h"
#include "Views/Nodes/MindmapNodeLayer.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>

namespace ombrel::app {

void RootView::installMapPaneCallbacks() {
    auto& map = model_->mapCommands();
    // A site-node card shows its page in the viewer; closing from the map goes
    // through the window, so the page on screen moves on.
    canvas_->state().onPageClick = [this, &map](const SiteNode& node) {
        canvas_->state().setCurrentPageId(node.id);
        map.openSiteNode(node);
    };
    canvas_->state().onBeginClick = [&map] { map.begin(); };
    auto& actions = canvas_->nodes().actions();
    actions.onPruneSiteNode = [&map](const Uuid& id, bool includeSubtree) { map.pruneSiteNode(id, includeSubtree); };
    actions.onCloseSiblings = [&map](const Uuid& id) { map.closeSiblings(id); };
    actions.onMoveBranchToMap = [&map](const Uuid& id, std::int64_t mapId) { map.moveTopicToMap(id, mapId); };
    actions.onUpgradeBranchToMap = [&map](const Uuid& id) { map.upgradeTopicToMap(id); };
    actions.onGenerateTopicSummary = [&map](const Uuid& id) { map.generateTopicSummary(id); };
    actions.onShareBranch = [&map](const Uuid& id) { map.shareTopic(id); };
    actions.onMakeTopicFromSiteNode = [&map](const GraphMakeTopicResult& made) { map.topicMadeFromSiteNode(made); };
    auto& state = canvas_->state();
    state.onHideAll = [&map] { map.hideAllTopics(); };
    state.onMergeBranch = [&map](const GraphMergeResult& result) { map.topicsMerged(result); };
    state.onSubtopicMerged = [&map](const GraphSubtopicMoveResult& merged, const Uuid& targetId,
                                    const Uuid& branchId) { map.subtopicMerged(merged, targetId, branchId); };
    state.onSiteNodeFiledInSubtopic = [&map](const GraphSubtopicFilingResult& result, const Uuid& subtopicId,
                                             const Uuid& branchId) { map.siteNodeFiledInSubtopic(result, subtopicId, branchId); };
}

void RootView::installMapPaneToolbar() {
    mapToolbar_ = std::make_unique<MapPaneToolbar>();
    mapToolbar_->onActivate = [this](MapPaneControl control) {
        model_->mapPaneToolbarAction(control, panes_.get_width() > 0 ? panes_.get_width() : get_width());
    };
    // Over the map and under the toolbar: while the in-map search is open a click on the
    // map closes it instead of reaching the canvas.
    searchDismiss_.set_visible(false);
    auto dismissClick = Gtk::GestureClick::create();
    dismissClick->set_button(0);  // every button's press stays off the canvas; the primary one closes
    auto* click = dismissClick.get();
    dismissClick->signal_pressed().connect(
        [click](int, double, double) { click->set_state(Gtk::EventSequenceState::CLAIMED); });
    dismissClick->signal_released().connect([this, click](int, double, double) {
        if (click->get_current_button() == GDK_BUTTON_PRIMARY) model_->setMindmapSearching(false);
    });
    searchDismiss_.add_controller(dismissClick);
    mapPane_.add_overlay(searchDismiss_);
    mapPane_.add_overlay(*mapToolbar_);
    stackColumn_ = std::make_unique<StackModeColumn>(*model_, *viewModel_.mindmap(), mapColumn_, [this] {
        return panes_.get_width() > 0 ? panes_.get_width() : get_width();
    });
    connections_.emplace_back(viewModel_.currentSiteNode.changed().connect([redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    }](const auto&) { redraw(); }));
    const auto redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    };
    connections_.emplace_back(model_->changed().connect(redraw));
    connections_.emplace_back(model_->siteNodeStepsChanged().connect(redraw));
    // The selected row of the site list shows the live page's title.
    connections_.emplace_back(viewModel_.activeLiveTitle.changed().connect([redraw](const auto&) { redraw(); }));
    // The room the map pane has decides whether the full set shows.
    connections_.emplace_back(property_default_width().signal_changed().connect(redraw));
    renderMapPaneToolbar();
}

bool RootView::mapPaneShowsFullControls() const {
    const double width = panes_.get_width() > 0 ? panes_.get_width() : get_width();
    return width <= 0 || actions_->widths(width).showsFullControls;
}

void RootView::renderMapSearchLayers() {
    const auto& s = model_->state();
    // Without a map pane the search (which then finds nothing to search) is not bound to it.
    const auto layers = canvas_ ? map_pane_content::searchLayers(s, mapPaneShowsFullControls())
                                : map_pane_content::SearchLayers{false, s.isMindmapSearching, false};
    searchDismiss_.set_visible(layers.dismissLayer);
    if (layers.searchView && !search_->mindmapSearch()) search_->openMindmapSearch();
    if (!layers.searchView && search_->mindmapSearch()) search_->closeMindmapSearch();
    // A pane too narrow for the search closes it as soon as it opens.
    if (layers.narrowCloser && !narrowSearchClose_.connected())
        narrowSearchClose_ = Glib::signal_idle().connect([weak = alive_.token(), this] {
            if (!weak.expired()) model_->setMindmapSearching(false);
            return false;
        });
}

void RootView::renderMapPaneToolbar() {
    if (!mapToolbar_) return;
    const auto items = model_->mapPaneToolbar(mapPaneShowsFullControls());
    mapToolbar_->show(items);
    // The hint taught when the viewer is first hidden points at the control that brings
    // it back (absent while the viewer shows).
    setReopenPageViewerAnchor(mapToolbar_->button(MapPaneControl::showPageView));
    // While only the map shows, the map's own floating controls stand in that corner.
    mapToolbar_->set_visible(!items.empty() && viewModel_.currentSiteNode.get().has_value());
    // Stack mode: the list takes the canvas's place beside the page.
    const auto& state = model_->state();
    const bool stackMode = state.useListView && !state.isWebViewHidden;
    if (stackColumn_) {
        stackColumn_->render(stackMode);
        canvas_->set_visible(!stackMode);
    }
}

}  // namespace ombrel::app
