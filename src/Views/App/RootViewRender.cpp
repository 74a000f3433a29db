#include "Views/App/RootView.h"

#include "Views/App/OverlayCardStack.h"
#include "Views/App/PageOverlays.h"
#include "Views/App/ShareSheets.h"
#include "Views/App/WindowMessageStrips.h"

#include "Models/SettingsManager.h"
#include "Views/Search/SearchModalView.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>

namespace ombrel::app {

void RootView::buildTitleBar() {
    titleStrip_.set_content_height(6);
    titleStrip_.set_hexpand(true);
    titleStrip_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->set_source_rgba(stripColor_.red, stripColor_.green, stripColor_.blue, stripColor_.alpha);
        cr->rectangle(0, 0, width, height);
        cr->fill();
    });
    closePageViewer_.set_icon_name("window-close-symbolic");
    closePageViewer_.add_css_class("circular");
    closePageViewer_.add_css_class("flat");
    closePageViewer_.set_tooltip_text("Hide Page View (Ctrl+/)");
    closePageViewer_.set_valign(Gtk::Align::CENTER);
    closePageViewer_.set_margin_start(8);
    closePageViewer_.signal_clicked().connect([this] { model_->togglePageViewer(); });
    pageTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    pageTitle_.set_single_line_mode(true);
    pageTitle_.set_hexpand(true);
    pageTitle_.set_margin_end(90);
    pageTitle_.set_margin_start(90 - 34);
    pageTitle_.add_css_class("ombrel-page-title");
    titleRow_.set_size_request(-1, 28);
    titleRow_.append(closePageViewer_);
    titleRow_.append(pageTitle_);
    titleBar_.add_css_class("ombrel-title-bar");
    titleBar_.append(titleStrip_);
    titleBar_.append(titleRow_);
}

void RootView::render() {
    if (rendering_ || !model_) return;
    rendering_ = true;
    const auto& s = model_->state();

    // The page viewer beside the map, hidden when the user hides it.
    if (canvas_) {
        pageColumn_.set_visible(!s.isWebViewHidden || s.isShowingSettings);
        panes_.applyWidths();
    }
    titleBarFrame_.set_visible(!s.isVideoFullscreen);
    if (chat_) chat_->render();
    closePageViewer_.set_visible(!s.isPageViewerFullscreen && canvas_);
    const auto title = model_->currentPageBarTitle();
    if (pageTitle_.get_text().raw() != title) pageTitle_.set_text(title);
    const auto color = model_->titleStripColor();
    if (!(color == stripColor_)) {
        stripColor_ = color;
        titleStrip_.queue_draw();
    }

    // The canvas's one-off requests.
    if (canvas_) {
        // The ring and the reset button follow the page on show, however it came.
        const auto& shownNode = viewModel_.currentSiteNode.get();
        canvas_->state().setCurrentPageId(shownNode ? std::optional<Uuid>(shownNode->id) : std::nullopt);
        if (s.scrollToPageTrigger) {
            canvas_->state().requestScrollToPage(*s.scrollToPageTrigger);
            model_->clearScrollToPageTrigger();
        }
        if (s.shouldResetView) {
            canvas_->state().resetOrRefocusView();
            model_->clearResetViewRequest();
        }
    }
    if (s.shouldTriggerBegin) {
        model_->clearBeginTrigger();
        model_->beginFromCanvas();
    }

    // The find bar over the page.
    overlays_->renderFindBar(webView_);

    // The search modal and the in-map search.
    const bool modal = model_->viewModel().showSearchModal.get();
    if (modal && !search_->searchModal()) search_->openSearchModal();
    if (!modal && search_->searchModal()) search_->closeSearchModal();
    // The search window tells why the last search failed.
    if (auto* shown = search_->searchModal();
        shown && shown->state().errorMessage() != viewModel_.newSearchProbeError.get())
        shown->state().setErrorMessage(viewModel_.newSearchProbeError.get());
    renderMapSearchLayers();

    // The settings pane, in the place of the page viewer.
    renderSettings();

    if (s.notice != shownNotice_) {
        shownNotice_ = s.notice;
        if (s.notice) showProblem(s.notice->title, s.notice->message);
    }
    aiNoticeBar_->show(s.aiSetupNotice);
    renderPageViewerFrame();
    renderFollowUpViews();
    renderCards();
    renderAttention();
    renderStackBottomBar();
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
bool RootView::isShowingAISetupNotice() const { return aiNoticeBar_->isShowing(); }
std::string RootView::aiSetupNoticeText() const { return aiNoticeBar_->text(); }
Gtk::Button& RootView::aiSetupNoticeButton() { return aiNoticeBar_->button(); }
views::ShareExportSheet* RootView::shareSheet() const { return shareSheets_->exportSheet(); }
views::ShareImportSheet* RootView::shareImportSheet() const { return shareSheets_->importSheet(); }

void RootView::renderCards() {
    // A card that closed over the search window took the keyboard with it.
    if (cards_->render() && cards_->shownCards().empty() && search_ && search_->searchModal())
        search_->searchModal()->focusField();
}

}  // namespace ombrel::app
