// The page viewer's frame: the grip at the leading edge of a viewer that fills the
// window, and the two probes that tell the root view how high the viewer's title bar
// is and how wide the viewer is.

#include "Views/App/RootView.h"

#include "App/PageViewerFrame.h"

namespace ombrel::app {

void RootView::installPageViewerFrame() {
    // The title bar's height: the exit grip's dots are centred above a band that tall.
    titleBarProbe_.set_can_target(false);
    titleBarProbe_.signal_resize().connect([weak = alive_.token(), this](int, int height) {
        if (weak.expired() || !model_) return;
        if (model_->recordTitleBarHeight(height) && exitGrip_) exitGrip_->setTopInset(height);
    });
    // The viewer's width, remembered while it shows so the page keeps it while hidden.
    viewerWidthProbe_.set_can_target(false);
    viewerWidthProbe_.set_content_height(0);
    viewerWidthProbe_.set_hexpand(true);
    viewerWidthProbe_.signal_resize().connect([weak = alive_.token(), this](int width, int) {
        if (!weak.expired() && model_) model_->recordViewerWidth(width);
    });
    pageColumn_.append(viewerWidthProbe_);

    exitGrip_ = std::make_unique<FullscreenExitGrip>();
    exitGrip_->set_visible(false);
    exitGrip_->setPageViewerFullscreen = [this](bool fullscreen) { model_->setPageViewerFullscreen(fullscreen); };
    exitGrip_->onExitFullscreen = [this] { model_->exitFullscreenFromGrip(); };
    exitGrip_->onOpenToStackView = [this] {
        model_->openToStackView(panes_.get_width() > 0 ? panes_.get_width() : get_width());
    };
    pageRow_.prepend(*exitGrip_);
}

void RootView::renderPageViewerFrame() {
    if (!exitGrip_) return;
    const auto& s = model_->state();
    // Only beside a map: a window without one has no full width to leave.
    const bool shown = canvas_ && page_viewer_frame::showsExitGrip(s);
    if (shown && !exitGrip_->get_visible()) exitGrip_->restart(s.showFullscreenArrowTutorial);
    exitGrip_->set_visible(shown);
    exitGrip_->setTopInset(s.titleBarMeasuredHeight);
    exitGrip_->setShowTutorial(s.showFullscreenArrowTutorial);
    // The page keeps the width it had while the viewer is hidden.
    const bool holdsWidth = s.isWebViewHidden && s.panelHeldWidth > 2.0;
    pageRow_.set_size_request(holdsWidth ? static_cast<int>(s.panelHeldWidth) : -1, -1);
}

}  // namespace ombrel::app
