// The column beside the page: the site header and the trough of the current site
// node's pages, shown while the trough is open.

#include "Views/App/RootView.h"

#include "App/TroughColumnModel.h"

#include <gdkmm/clipboard.h>

namespace ombrel::app {

// Builds the side column hidden at the front of the page row, sends its callbacks to the column
// model and redraws it from that model on each change. Actions never touch the widget here: they
// go to the model, whose change signal leads back to the render method. That method first settles
// whether the column shows, then whether it holds the placeholder or the trough.
void RootView::installTroughColumn() {
    trough_ = std::make_unique<PageTroughColumn>();
    trough_->set_visible(false);
    // Prepending puts the column before whatever the row already holds, so the order of
    // installation decides which piece stands outermost.
    pageRow_.prepend(*trough_);
    auto& column = model_->troughColumn();
    trough_->onNavigateToRoot = [&column] { column.navigateToSiteRoot(); };
    trough_->onCopyLink = [this, &column] {
        // With no link to copy the clipboard keeps its content.
        if (const auto link = column.linkToCopy()) get_clipboard()->set_text(*link);
    };
    trough_->onEditLink = [&column] { column.editLink(); };
    trough_->onShowAllPages = [&column] { column.showAllPages(); };
    trough_->onSelectPage = [&column](const Page& page) { column.selectPage(page); };
    trough_->onSelectRecentPage = [&column](const Page& page, const SiteNode& site) { column.selectRecentPage(page, site); };
    trough_->onToggleHeaderPin = [&column] { column.toggleHeaderPin(); };
    trough_->onTogglePin = [&column](Uuid pageId) { column.togglePin(pageId); };
    trough_->onUnpinOthers = [&column](Uuid pageId) { column.unpinOthers(pageId); };
    trough_->onLoadPinnedPage = [&column](const Page& page) { column.loadPinnedPage(page); };
    trough_->onToggleLoadOnStartup = [&column](const Page& page) { column.toggleLoadOnStartup(page); };
    trough_->onReorderPins = [&column](const std::vector<Uuid>& order) { column.reorderPins(order); };
    // The token is tested before the window is touched, so a change announced after its end does
    // nothing.
    connections_.emplace_back(column.changed().connect([weak = alive_.token(), this] {
        if (!weak.expired()) renderTroughColumn();
    }));
    // The first drawing can't wait for a change signal, as the model may already have contents.
    renderTroughColumn();
}

void RootView::renderTroughColumn() {
    if (!trough_) return;
    auto& column = model_->troughColumn();
    const auto shown = column.contents();
    trough_->set_visible(shown.column != page_viewer_frame::SideColumn::none);
    if (shown.column != page_viewer_frame::SideColumn::trough) {
        // The placeholder is drawn with no site, no items and no active page; for a column of none
        // the widget is hidden and its old contents stay.
        if (shown.column == page_viewer_frame::SideColumn::placeholder) trough_->show(std::nullopt, {}, std::nullopt, true);
        return;
    }
    // Set before the show call below, so that tiles built there can ask for their look. The
    // reference is copied into the lambda because the contents it came from are local.
    trough_->pinnedLook = [&column, reference = shown.reference](const Page& page) {
        const auto look = column.pinLook(page, reference);
        PageTroughTile::Pinned pinned;
        pinned.isActivePage = look.isActivePage;
        pinned.isLive = look.isLive;
        pinned.isPendingPin = look.isPendingPin;
        pinned.isPlayingAudio = look.isPlayingAudio;
        pinned.isLoadOnStartup = look.isLoadOnStartup;
        pinned.canLoad = look.canLoad;
        return pinned;
    };
    // Without a topic colour the column keeps the one it was last given.
    if (shown.topicColor) trough_->setTopicColor(*shown.topicColor);
    trough_->setHeaderPinned(shown.headerPinned);
    trough_->show(shown.siteNode, shown.items, shown.activePageId, shown.probing);
}

}  // namespace ombrel::app
