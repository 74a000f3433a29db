// The page viewer's frame: what the window measures of it (the pane's width, the title
// bar's height) and the grip that leaves a viewer filling the window.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

namespace ombrel::app {

void BrowserWindowModel::recordViewerWidth(double width) {
    // Measured geometry only: nothing is drawn from it while the viewer shows.
    if (state_.isWebViewHidden || width <= 2.0) return;
    state_.panelHeldWidth = width;
}

bool BrowserWindowModel::recordTitleBarHeight(double height) {
    if (state_.titleBarMeasuredHeight == height) return false;
    state_.titleBarMeasuredHeight = height;
    return true;
}

void BrowserWindowModel::exitFullscreenFromGrip() {
    setPageViewerFullscreen(false);
    if (!state_.previousPageViewerWasFullscreen) return;
    state_.previousPageViewerWasFullscreen = false;
    notify();
}

}  // namespace ombrel::app
