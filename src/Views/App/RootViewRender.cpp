#include "Views/App/RootView.h"

#include "Views/App/OverlayCardStack.h"
#include "Views/App/PageOverlays.h"
#include "Views/App/ShareSheets.h"
#include "Views/App/WindowMessageStrips.h"

#include "Views/Search/SearchModalView.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

namespace ombrel::app {

void RootView::render() {
    if (rendering_ || !model_) return;
    rendering_ = true;
    const auto& s = model_->state();

    // The page viewer's column (beside the map, hidden when the user hides it).
    pageColumn_->render();
    if (map_ || mapPaneWaits_) panes_.applyWidths();
    // The chat is built by its first showing, if that comes before the start-up gate opens.
    if (!chat_ && (s.isChatPanelVisible || s.isShowingChatConsole)) chat();
    if (chat_) chat_->render();

    if (map_) map_->renderCanvas();
    if (s.shouldTriggerBegin) {
        model_->clearBeginTrigger();
        model_->beginFromCanvas();
    }

    // The find bar over the page.
    overlays_->renderFindBar(webView_);

    // The search modal and the in-map search.
    const bool modal = model_->search().wantsSearchModal();
    if (modal && !search_->searchModal()) search_->openSearchModal();
    if (!modal && search_->searchModal()) search_->closeSearchModal();
    // The map pane; without one the in-map search (which then finds nothing to search)
    // follows the state alone.
    // The in-map search opened before the start-up gate builds the map pane at once.
    if (mapPaneWaits_ && s.isMindmapSearching) buildMapPane();
    if (map_)
        map_->render(*search_);
    else if (!mapPaneWaits_)
        MapPane::showMindmapSearch(*search_, s.isMindmapSearching);

    if (s.notice != shownNotice_) {
        shownNotice_ = s.notice;
        if (s.notice) showProblem(s.notice->title, s.notice->message);
    }
    aiNoticeBar_->show(s.aiSetupNotice);
    translateNotice_->render(s);
    renderCards();
    renderAttention();
    rendering_ = false;
}

std::vector<OverlayLayer> RootView::shownCards() const { return cards_->shownCards(); }
FindBarView* RootView::findBar() { return overlays_->findBar(); }
PreviewScreenshotOverlay& RootView::previewOverlay() { return overlays_->preview(); }
TLDROverlayView& RootView::tldrCard() { return overlays_->tldr(); }
views::AISetupWizardView* RootView::aiSetupWizard() const { return cards_->aiSetupWizard(); }
views::MigrationWizardView* RootView::migrationWizard() const { return cards_->migrationWizard(); }
PagePickerOverlay* RootView::pagePicker() const { return cards_->pagePicker(); }
bool RootView::isShowingProblem() const { return problemBar_->isShowing(); }
std::string RootView::problemTitle() const { return problemBar_->title(); }
std::string RootView::problemMessage() const { return problemBar_->message(); }
Gtk::Button& RootView::problemActionButton() { return problemBar_->actionButton(); }
bool RootView::isShowingAISetupNotice() const { return aiNoticeBar_->isShowing(); }
std::string RootView::aiSetupNoticeText() const { return aiNoticeBar_->text(); }
Gtk::Button& RootView::aiSetupNoticeButton() { return aiNoticeBar_->button(); }
views::ShareExportSheet* RootView::shareSheet() const { return shareSheets_->exportSheet(); }
views::ShareImportSheet* RootView::shareImportSheet() const { return shareSheets_->importSheet(); }

void RootView::renderCards() {
    const bool changed = cards_->render();
    auto* search = search_ ? search_->searchModal() : nullptr;
    if (!search) return;
    // The search window waits under a card over the window (a click beside the card
    // must not put it away), and has the keyboard again once the last such card goes.
    const bool wasHeld = !search->get_sensitive();
    const bool covered = cards_->holdUnderCoveringCards(*search);
    if (!covered && (changed || wasHeld)) search->focusField();
}

}  // namespace ombrel::app
