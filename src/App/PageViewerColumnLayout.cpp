#include "App/PageViewerColumnLayout.h"

#include "App/PageViewerFrame.h"

namespace ombrel::app {

PageViewerColumnLayout pageViewerColumnLayout(const RootState& state, bool besideMap) {
    PageViewerColumnLayout layout;
    // A window without a map has no map to leave the page for, nor a full width to leave.
    layout.columnShown = !besideMap || !state.isWebViewHidden || state.isShowingSettings;
    layout.titleBarShown = !state.isVideoFullscreen && !state.isShowingSettings;
    layout.pageRowShown = !state.isShowingSettings;
    layout.closeShown = besideMap && !state.isPageViewerFullscreen;
    layout.exitGripShown = besideMap && page_viewer_frame::showsExitGrip(state);
    if (state.isWebViewHidden && state.panelHeldWidth > 2.0) layout.heldPageWidth = static_cast<int>(state.panelHeldWidth);
    return layout;
}

}  // namespace ombrel::app
