#pragma once

#include "App/RootState.h"

namespace ombrel::app {

/// Which of the map pane's layers over the canvas are present, worked out afresh from
/// the root view's state and the room the pane has. GTK-free.
namespace map_pane_content {

/// The in-map search's layers. The dismiss layer lies over the map under the search
/// and closes it on a click; a pane too narrow for the search closes it as soon as it
/// opens (the narrow closer). In stack mode with room neither the search nor the
/// closer shows: the search stays open for the stack list's own overlay.
struct SearchLayers {
    bool dismissLayer = false;
    bool searchView = false;
    bool narrowCloser = false;
    bool operator==(const SearchLayers&) const = default;
};
SearchLayers searchLayers(const RootState& state, bool showsFullControls);

/// The pane shows the stack list in place of the canvas.
bool isStackMode(const RootState& state);

}  // namespace map_pane_content
}  // namespace ombrel::app
