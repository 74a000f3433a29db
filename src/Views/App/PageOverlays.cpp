/*
 * Lays the restored page's picture, the TL;DR card, the link veil and the find bar over the page
 * and keeps them in step with the models. The first three are added once and follow the viewer's
 * observable values; the find bar is created and destroyed on demand. Its state is held twice, as
 * the model's flag and as the bar object, and showing or hiding it brings both into agreement.
 */
#include "Views/App/PageOverlays.h"

#include "App/PageViewerModel.h"
#include "Views/Chrome/LinkNavigationVeil.h"

#include <glibmm/main.h>

namespace ombrel::app {

// Each value is applied once by hand before its change signal is connected, because the signal
// reports only later changes. Overlays added later are drawn above earlier ones.
PageOverlays::PageOverlays(BrowserWindowModel& model, Gtk::Overlay& pageOverlay, WebViewContainer& pageViewer)
    : model_(model), pageOverlay_(pageOverlay), pageViewer_(pageViewer) {
    auto& viewer = model_.pageViewer();
    pageOverlay_.add_overlay(preview_);
    preview_.setPreview(viewer.previewScreenshot().get());
    preview_.setHotRestoring(viewer.isHotRestoring().get());
    connections_.push_back(viewer.previewScreenshot().changed().connect(
        [this](const std::optional<std::string>& png) { preview_.setPreview(png); }));
    connections_.push_back(viewer.isHotRestoring().changed().connect([this](bool on) { preview_.setHotRestoring(on); }));
    // Only the model's value is changed here; the card itself is hidden by the change handler
    // connected below.
    tldr_.onDismiss = [&viewer] { viewer.isTLDRVisible() = false; };
    tldr_.set_visible(viewer.isTLDRVisible().get());
    pageOverlay_.add_overlay(tldr_);
    connections_.push_back(viewer.isTLDRVisible().changed().connect([this](bool shown) { tldr_.set_visible(shown); }));
    tldr_.onRefresh = [&viewer] { viewer.refreshTLDR(); };
    tldr_.setSummary(viewer.tldrSummary().get());
    tldr_.setLoading(viewer.isGeneratingTLDR().get());
    connections_.push_back(viewer.tldrSummary().changed().connect(
        [this](const std::optional<std::string>& summary) { tldr_.setSummary(summary); }));
    connections_.push_back(
        viewer.isGeneratingTLDR().changed().connect([this](bool generating) { tldr_.setLoading(generating); }));
    pageOverlay_.add_overlay(*Gtk::make_managed<LinkNavigationVeil>(viewer.isLinkNavigationLoading()));
}

// The handlers capture this object, so the pending hide and the viewer's signals are disconnected
// before the members go.
PageOverlays::~PageOverlays() {
    findBarHide_.disconnect();
    for (auto& connection : connections_) connection.disconnect();
    findBar_.reset();
}

void PageOverlays::renderFindBar(const platform::WebViewPtr& webView) {
    const bool shown = model_.state().isShowingFindBar;
    if (shown && !findBar_) {
        showFindBar(webView);
    } else if (!shown && findBar_ && !findBarHide_.connected()) {
        findBarHide_ = Glib::signal_idle().connect([this] {
            hideFindBar();
            return false;
        });
    }
}

void PageOverlays::showFindBar(const platform::WebViewPtr& webView) {
    // A bar that is already open keeps the web view it was built with; the call then only focuses
    // its field.
    if (!findBar_) {
        findBar_ = std::make_unique<FindBarView>(webView);
        // Closing runs inside the bar's own handler: the bar comes down on the next turn.
        findBar_->onClose = [this] { model_.setShowingFindBar(false); };
        pageOverlay_.add_overlay(*findBar_);
        // The bar takes its own room above the page: a match at the top of a page too
        // short to scroll would stay under it.
        int minimum = 0, natural = 0, baseline = -1, naturalBaseline = -1;
        findBar_->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, naturalBaseline);
        // A bar 46 pixels high moves the page down by 46; hideFindBar sets the margin back to 0.
        pageViewer_.set_margin_top(natural);
    }
    if (!model_.state().isShowingFindBar) model_.setShowingFindBar(true);
    findBar_->focusField();
}

// May be called directly or from the idle handler. It drops a waiting hide and clears the model's
// flag even when no bar exists, then returns the focus to the page.
void PageOverlays::hideFindBar() {
    findBarHide_.disconnect();
    if (model_.state().isShowingFindBar) model_.setShowingFindBar(false);
    if (!findBar_) return;
    pageOverlay_.remove_overlay(*findBar_);
    findBar_.reset();
    pageViewer_.set_margin_top(0);
    pageViewer_.grab_focus();
    if (auto* widget = pageViewer_.get_first_child()) widget->grab_focus();
}

}  // namespace ombrel::app
