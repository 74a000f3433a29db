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
    mapToolbar_->show(content_->mapPaneToolbar(full));
}

}  // namespace ombrel::app
