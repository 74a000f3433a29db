/*
 * Works out the search layers and the canvas's flags from the root state alone, holding nothing
 * between calls. The search layers use isStackMode to leave the canvas search out when the list
 * has its place.
 */
#include "App/MapPaneContent.h"

namespace ombrel::app::map_pane_content {

bool isStackMode(const RootState& state) { return state.useListView && !state.isWebViewHidden; }

SearchLayers searchLayers(const RootState& state, bool showsFullControls) {
    SearchLayers layers;
    if (!state.isMindmapSearching) return layers;
    layers.dismissLayer = showsFullControls;
    layers.searchView = showsFullControls && !isStackMode(state);
    // A narrow pane gets this layer alone; a roomy one in stack mode gets only the dismiss layer.
    layers.narrowCloser = !showsFullControls;
    return layers;
}

CanvasInputs canvasInputs(const RootState& state, bool searchModalShown, bool hasCurrentSiteNode) {
    CanvasInputs inputs;
    inputs.modalVisible = searchModalShown || state.selectedSiteNode.has_value() || state.isMindmapSearching;
    inputs.suppressScrollDuringProbe = state.isNewSearchProbing;
    inputs.isNewTopicProbing = state.isNewSearchProbing;
    // With a page current, the viewer shown, the list off and full screen on, all three terms are
    // false and the canvas rests.
    inputs.isActive = !hasCurrentSiteNode || state.isWebViewHidden ||
                      (!state.useListView && !state.isPageViewerFullscreen);
    return inputs;
}

}  // namespace ombrel::app::map_pane_content
