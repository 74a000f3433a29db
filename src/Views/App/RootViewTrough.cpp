// The column beside the page: the site header and the trough of the current site
// node's pages, shown while the trough is open.

#include "Views/App/RootView.h"

#include "App/PageViewerFrame.h"
#include "Models/ColorPalette.h"
#include "Models/MindmapGraph.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"

#include <gdkmm/clipboard.h>

namespace ombrel::app {

void RootView::installTroughColumn() {
    trough_ = std::make_unique<PageTroughColumn>();
    trough_->set_visible(false);
    pageRow_.prepend(*trough_);
    const auto shownNode = [this] { return viewModel_.currentSiteNode.get(); };
    trough_->onNavigateToRoot = [this, shownNode] {
        if (const auto node = shownNode()) content_->navigateToSiteRootAction(*node);
    };
    trough_->onCopyLink = [this, shownNode] {
        if (const auto node = shownNode()) get_clipboard()->set_text(siteLink(*node).absoluteString());
    };
    trough_->onEditLink = [this, shownNode] {
        if (const auto node = shownNode()) content_->editSiteLinkAction(*node);
    };
    trough_->onShowAllPages = [this, shownNode] {
        if (const auto node = shownNode()) content_->openPagePickerAction(viewModel_.findSiteNodeById(node->id).value_or(*node));
    };
    trough_->onSelectPage = [this, shownNode](const Page& page) {
        if (const auto node = shownNode()) content_->activatePinnedPage(page, *node);
    };
    trough_->onSelectRecentPage = [this](const Page& page, const SiteNode& site) {
        content_->selectTroughHistoryPageAction(page, site);
    };
    trough_->onToggleHeaderPin = [this] { viewModel_.pins().toggleActiveLivePin(); };
    trough_->onTogglePin = [this, shownNode](Uuid pageId) {
        if (const auto node = shownNode()) viewModel_.pins().togglePagePinned(node->id, pageId);
    };
    trough_->onUnpinOthers = [this](Uuid pageId) { viewModel_.pins().unpinOtherPages(pageId); };
    trough_->onLoadPinnedPage = [this](const Page& page) { viewModel_.pins().loadPinAsLivePin(page); };
    trough_->onToggleLoadOnStartup = [this, shownNode](const Page& page) {
        if (const auto node = shownNode()) viewModel_.startupTiles().setLoadOnStartup(!page.isLoadOnStartup(), page.id, node->id, true);
    };
    trough_->onReorderPins = [this, shownNode](const std::vector<Uuid>& order) {
        if (const auto node = shownNode()) viewModel_.pins().reorderPins(node->id, order);
    };
    const auto redraw = [weak = alive_.token(), this] {
        if (!weak.expired()) renderTroughColumn();
    };
    connections_.emplace_back(content_->changed().connect(redraw));
    connections_.emplace_back(viewModel_.currentSiteNode.changed().connect([redraw](const auto&) { redraw(); }));
    connections_.emplace_back(viewModel_.pageFlow.changed().connect([redraw](const auto&) { redraw(); }));
    connections_.emplace_back(viewModel_.probeWebView.changed().connect([redraw](const auto&) { redraw(); }));
    // A link's load that ends (a page, a failure, a download) lifts the veil: the probing look goes.
    connections_.emplace_back(viewModel_.linkVeil().isCrossSiteNodeNavLoading.changed().connect([redraw](bool) { redraw(); }));
    connections_.emplace_back(viewModel_.activeLiveURL.changed().connect([redraw](const auto&) { redraw(); }));
    connections_.emplace_back(
        viewModel_.pins().pending().pendingPinPageIds.changed().connect([redraw](const auto&) { redraw(); }));
    renderTroughColumn();
}

void RootView::renderTroughColumn() {
    if (!trough_) return;
    const auto& state = content_->state();
    const auto& node = viewModel_.currentSiteNode.get();
    const auto column =
        page_viewer_frame::sideColumn(state, node.has_value(), viewModel_.externalURLs().isProbing.get());
    trough_->set_visible(column != page_viewer_frame::SideColumn::none);
    if (column == page_viewer_frame::SideColumn::none) return;
    if (column == page_viewer_frame::SideColumn::placeholder) {
        trough_->show(std::nullopt, {}, std::nullopt, true);
        return;
    }
    // The graph's copy is the fresh one (pages closed or added since it became current).
    const auto live = viewModel_.findSiteNodeById(node->id).value_or(*node);
    std::optional<Uuid> active = viewModel_.pageFlow.get().activePageId;
    if (!active) active = live.lastViewedPageId;
    const bool probing = page_viewer_frame::isProbing(page_viewer_frame::probeSignals(state, viewModel_));
    const auto pins = trough::pinnedPages(live, viewModel_.pageFlow.get().pinnedPageIds);
    const auto branch = viewModel_.findBranchContaining(live.id);
    const auto recent = trough::historyPages(branch, live);
    const auto reference =
        trough::referenceUrl(live, viewModel_.activeLiveURL.get(), viewModel_.pageFlow.get().activePageId);
    trough_->pinnedLook = [this, reference](const Page& page) {
        PageTroughTile::Pinned look;
        look.isActivePage = trough::isCurrentlyActive(page, reference);
        look.isLive = viewModel_.pins().isLivePin(page);
        look.isPendingPin = viewModel_.pins().pending().pendingPinPageIds.get().count(page.id) > 0;
        look.isPlayingAudio = viewModel_.pins().isAudibleBoundPin(page);
        look.isLoadOnStartup = page.isLoadOnStartup();
        look.canLoad = !look.isActivePage;
        return look;
    };
    if (branch) {
        const auto* graph = viewModel_.mindmap();
        const auto map = graph ? graph->currentMap() : std::nullopt;
        trough_->setTopicColor(branch->color(colors(map ? map->colorPalette : ColorPalette::defaultPalette)));
    }
    trough_->setHeaderPinned(viewModel_.pins().isActiveLivePinned());
    trough_->show(live, trough::sharedItems(pins, recent), active, probing);
}

}  // namespace ombrel::app
