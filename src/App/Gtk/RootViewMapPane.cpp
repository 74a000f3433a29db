// The map pane's toolbar: built over the canvas's top trailing corner and redrawn
// from the root view's state whenever it changes.

#include "App/Gtk/RootView.h"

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
    state.onMergeBranch = [this](const MindmapGraph::MergeResult& result) { viewModel_.updateHistoryAfterMerge(result); };
}

void RootView::installMapPaneToolbar() {
    mapToolbar_ = std::make_unique<MapPaneToolbar>();
    mapToolbar_->onActivate = [this](MapPaneControl control) {
        content_->mapPaneToolbarAction(control, panes_.get_width() > 0 ? panes_.get_width() : get_width());
    };
    mapPane_.add_overlay(*mapToolbar_);
    stackList_ = std::make_unique<StackListPane>();
    stackList_->set_vexpand(true);
    stackList_->set_visible(false);
    stackList_->onOpen = [this](const SiteNode& node) { content_->handlePageClick(node); };
    stackList_->onClose = [this](const SiteNode& node) {
        if (const auto live = viewModel_.findSiteNodeById(node.id)) content_->handlePrune(*live, false);
    };
    stackList_->onShowMap = [this] { content_->openToMapView(panes_.get_width() > 0 ? panes_.get_width() : get_width()); };
    mapColumn_.append(*stackList_);
    connections_.emplace_back(viewModel_.currentSiteNode.changed().connect([redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    }](const auto&) { redraw(); }));
    const auto redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderMapPaneToolbar();
    };
    connections_.emplace_back(content_->changed().connect(redraw));
    connections_.emplace_back(viewModel_.canStepBackSiteNode.changed().connect([redraw](bool) { redraw(); }));
    connections_.emplace_back(viewModel_.canStepForwardSiteNode.changed().connect([redraw](bool) { redraw(); }));
    // The room the map pane has decides whether the full set shows.
    connections_.emplace_back(property_default_width().signal_changed().connect(redraw));
    renderMapPaneToolbar();
}

void RootView::renderMapPaneToolbar() {
    if (!mapToolbar_) return;
    const double width = panes_.get_width() > 0 ? panes_.get_width() : get_width();
    const bool full = width <= 0 || actions_->widths(width).showsFullControls;
    const auto items = content_->mapPaneToolbar(full);
    mapToolbar_->show(items);
    // While only the map shows, the map's own floating controls stand in that corner.
    mapToolbar_->set_visible(!items.empty() && viewModel_.currentSiteNode.get().has_value());
    // Stack mode: the list takes the canvas's place beside the page.
    const auto& state = content_->state();
    const bool stackMode = state.useListView && !state.isWebViewHidden;
    if (stackList_) {
        if (stackMode) {
            const auto& current = viewModel_.currentSiteNode.get();
            stackList_->show(stackListRows(*viewModel_.mindmap(),
                                           current ? std::optional<Uuid>(current->id) : std::nullopt));
            if (state.stackScrollToTopVersion != seenStackScrollVersion_) stackList_->scrollToTop();
        }
        seenStackScrollVersion_ = state.stackScrollToTopVersion;
        stackList_->set_visible(stackMode);
        canvas_->set_visible(!stackMode);
    }
}

}  // namespace ombrel::app
