#include "App/MapPaneLayout.h"

#include "App/MapPaneContent.h"

namespace ombrel::app {

MapPaneLayout mapPaneLayout(const RootState& state, bool hasCurrentSiteNode, bool toolbarHasControls) {
    MapPaneLayout layout;
    layout.stackMode = map_pane_content::isStackMode(state);
    layout.toolbarShown = toolbarHasControls && hasCurrentSiteNode;
    layout.mapOnlyControlsShown = !hasCurrentSiteNode;
    layout.stackBarShown = state.useListView;
    // A past instant shows the map as it stood then (and the mini clock on Begin).
    if (!state.isViewingPresent) layout.viewingDate = state.timelineDate;
    return layout;
}

}  // namespace ombrel::app
