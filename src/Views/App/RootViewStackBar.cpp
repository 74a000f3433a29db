#include "Views/App/RootView.h"


namespace ombrel::app {

void RootView::installStackBottomBar() {
    auto* graph = viewModel_.mindmap();
    if (!canvas_ || !graph) return;
    StackBottomBar::Hooks hooks;
    // Sound is not yet traced to the pages that play it: the speaker turn never comes.
    hooks.playingSiteNodeIds = [] { return std::vector<Uuid>{}; };
    hooks.onScrollToTop = [this] { model_->bumpStackScrollToTop(); };
    hooks.currentSiteNodeId = [this]() -> std::optional<Uuid> {
        const auto& node = viewModel_.currentSiteNode.get();
        return node ? std::optional<Uuid>(node->id) : std::nullopt;
    };
    stackBar_ = std::make_unique<StackBottomBar>(*graph, std::move(hooks));
    // The bar sits under the map (or the stack list in its place).
    mapColumn_.append(*stackBar_);
    const auto follow = [this](const std::optional<SiteNode>& node) {
        stackBar_->setCurrentSiteNodeId(node ? std::optional<Uuid>(node->id) : std::nullopt);
    };
    follow(viewModel_.currentSiteNode.get());
    connections_.push_back(viewModel_.currentSiteNode.changed().connect(follow));
    renderStackBottomBar();
}

void RootView::renderStackBottomBar() {
    if (!stackBar_ || !model_) return;
    const bool shown = model_->state().useListView;
    if (stackBar_->get_visible() != shown) stackBar_->set_visible(shown);
}

}  // namespace ombrel::app
