#include "App/MapPaneContent.h"

namespace ombrel::app::map_pane_content {

bool isStackMode(const RootState& state) { return state.useListView && !state.isWebViewHidden; }

SearchLayers searchLayers(const RootState& state, bool showsFullControls) {
    SearchLayers layers;
    if (!state.isMindmapSearching) return layers;
    layers.dismissLayer = showsFullControls;
    layers.searchView = showsFullControls && !isStackMode(state);
    layers.narrowCloser = !showsFullControls;
    return layers;
}

}  // namespace ombrel::app::map_pane_content
