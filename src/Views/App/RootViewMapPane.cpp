// The map pane's toolbar: built over the canvas's top trailing corner and redrawn
// from the root view's state whenever it changes.

#include "Views/App/RootView.h"

#include "App/MapPaneContent.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Loading/PageLoader.h"
#include "Views/PreloadedPinsDock.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>

namespace ombrel::app {

void RootView::installMapPaneCallbacks() {
    auto& graph = *viewModel_.mindmap();
    auto& state = canvas_->state();
    // Hiding every topic leaves nothing in view: the canvas fits itself again.
    state.onHideAll = [this, &graph] {
        graph.hideAllBranches();
        content_->requestResetView();
    };
    // Merged topics keep their visits: the history follows the merged nodes.
    state.onMergeBranch = [this](const MindmapGraph::MergeResult& result) {
        viewModel_.drops().updateHistoryAfterMerge(result);
    };
    state.onSubtopicMerged = [this](const MindmapGraph::SubtopicMoveResult& merged, const Uuid& targetId,
                                    const Uuid& branchId) {
        viewModel_.drops().followSubtopicMerge(merged, targetId, branchId);
    };
    // A node moved into a subtopic from the picker: its visits, web views and the viewer follow.
    state.onSiteNodeFiledInSubtopic = [this](const MindmapGraph::SubtopicFilingResult& result, const Uuid& subtopicId,
                                             const Uuid& branchId) {
        viewModel_.drops().followSiteNodeIntoSubtopic(result, subtopicId, branchId);
    };
}

void RootView::installMapPaneToolbar() {
    mapToolbar_ = std::make_unique<MapPaneToolbar>();
    mapToolbar_->onActivate = [this](MapPaneControl control) {
        content_->mapPaneToolbarAction(control, panes_.get_width() > 0 ? panes_.get_width() : get_width());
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
        if (click->get_current_button() == GDK_BUTTON_PRIMARY) content_->setMindmapSearching(false);
    });
    searchDismiss_.add_controller(dismissClick);
    mapPane_.add_overlay(searchDismiss_);
    mapPane_.add_overlay(*mapToolbar_);
    stackList_ = std::make_unique<StackListPane>(*viewModel_.mindmap());
    stackList_->set_vexpand(true);
    stackList_->set_visible(false);
    stackList_->onShowMap = [this] { content_->openToMapView(panes_.get_width() > 0 ? panes_.get_width() : get_width()); };
    installSiteListCallbacks(stackList_->list());
    // The startup dock heads the stack list.
    pinsDock_ = std::make_unique<PreloadedPinsDock>();
    pinsDock_->set_visible(false);
    // A tile opens its page as every opening from the map does: in the past through the
    // historical prompt.
    pinsDock_->onOpen = [this](Uuid pageId) { content_->handleStartupTileClick(pageId); };
    pinsDock_->onDisable = [this](Uuid pageId, Uuid siteNodeId) {
        viewModel_.startupTiles().setLoadOnStartup(false, pageId, siteNodeId, true);
    };
    pinsDock_->onFlagCurrentPage = [this] { viewModel_.startupTiles().flagCurrentPageForStartup(); };
    pinsDock_->onDropPage = [this](const DraggedPageID& page, std::optional<long long> slot) {
        viewModel_.startupTiles().flagPageForStartup(page.pageId, page.siteNodeId, slot);
    };
    pinsDock_->onDropSiteNode = [this](const DraggedSiteNodeID& node, std::optional<long long> slot) {
        viewModel_.startupTiles().flagSiteNodeForStartup(node.id, slot);
    };
    pinsDock_->onReorder = [this](const std::vector<Uuid>& order) { viewModel_.startupTiles().reorderStartupTiles(order); };
    mapColumn_.append(*pinsDock_);
    mapColumn_.append(*stackList_);
    const auto redrawDock = [weak = alive_.token(), this] {
        if (!weak.expired() && pinsDock_ && pinsDock_->get_visible()) renderPinsDock(true);
    };
    if (auto* graph = viewModel_.mindmap()) connections_.emplace_back(graph->changed().connect(redrawDock));
    connections_.emplace_back(viewModel_.objectWillChange().connect(redrawDock));
    connections_.emplace_back(viewModel_.loader().webViewAddressChanged().connect(redrawDock));
    connections_.emplace_back(
        viewModel_.webViewRegistry().webViewsVersion.changed().connect([redrawDock](const auto&) { redrawDock(); }));
    connections_.emplace_back(viewModel_.currentSiteNode.changed().connect([redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    }](const auto&) { redraw(); }));
    const auto redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    };
    connections_.emplace_back(content_->changed().connect(redraw));
    connections_.emplace_back(viewModel_.historyNavigator().canStepBackSiteNode.changed().connect([redraw](bool) { redraw(); }));
    connections_.emplace_back(viewModel_.historyNavigator().canStepForwardSiteNode.changed().connect([redraw](bool) { redraw(); }));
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
    const auto& s = content_->state();
    // Without a map pane the search (which then finds nothing to search) is not bound to it.
    const auto layers = canvas_ ? map_pane_content::searchLayers(s, mapPaneShowsFullControls())
                                : map_pane_content::SearchLayers{false, s.isMindmapSearching, false};
    searchDismiss_.set_visible(layers.dismissLayer);
    if (layers.searchView && !search_->mindmapSearch()) search_->openMindmapSearch();
    if (!layers.searchView && search_->mindmapSearch()) search_->closeMindmapSearch();
    // A pane too narrow for the search closes it as soon as it opens.
    if (layers.narrowCloser && !narrowSearchClose_.connected())
        narrowSearchClose_ = Glib::signal_idle().connect([weak = alive_.token(), this] {
            if (!weak.expired()) content_->setMindmapSearching(false);
            return false;
        });
}

void RootView::renderMapPaneToolbar() {
    if (!mapToolbar_) return;
    const auto items = content_->mapPaneToolbar(mapPaneShowsFullControls());
    mapToolbar_->show(items);
    // The hint taught when the viewer is first hidden points at the control that brings
    // it back (absent while the viewer shows).
    setReopenPageViewerAnchor(mapToolbar_->button(MapPaneControl::showPageView));
    // While only the map shows, the map's own floating controls stand in that corner.
    mapToolbar_->set_visible(!items.empty() && viewModel_.currentSiteNode.get().has_value());
    // Stack mode: the list takes the canvas's place beside the page.
    const auto& state = content_->state();
    const bool stackMode = state.useListView && !state.isWebViewHidden;
    if (stackList_) {
        if (stackMode) {
            const auto& current = viewModel_.currentSiteNode.get();
            stackList_->showCurrent(current ? std::optional<Uuid>(current->id) : std::nullopt,
                                    viewModel_.activeLiveTitle.get());
            if (state.stackScrollToTopVersion != seenStackScrollVersion_) stackList_->scrollToTop();
        }
        seenStackScrollVersion_ = state.stackScrollToTopVersion;
        stackList_->set_visible(stackMode);
        canvas_->set_visible(!stackMode);
    }
    renderPinsDock(stackMode);
}

void RootView::renderPinsDock(bool shown) {
    if (!pinsDock_) return;
    pinsDock_->set_visible(shown);
    const auto* graph = viewModel_.mindmap();
    if (!shown || !graph) return;
    pinsDock_->show(pins_dock::entries(graph->branches(), graph->liveMapIds(), graph->currentMapId.get()),
                    [this](const Page& page) { return viewModel_.pins().isLivePin(page); });
}

}  // namespace ombrel::app
