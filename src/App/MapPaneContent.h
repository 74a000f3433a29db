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

/// What the canvas is told of the window beyond its map: a modal over it (the search
/// window up, a site node's page picker open or the in-map search open: the wheel does
/// not zoom and a new topic does not scroll the map), a search's probe under way (Begin
/// shows "⌛", its rings run inward, and scroll requests are dropped), and whether the
/// map pane is active (its topics drawn and their animations running): always with only
/// the map, beside a page while the map shows (the viewer hidden, or neither the list
/// nor the viewer's full screen in its place).
struct CanvasInputs {
    bool modalVisible = false;
    bool suppressScrollDuringProbe = false;
    bool isNewTopicProbing = false;
    bool isActive = true;
    bool operator==(const CanvasInputs&) const = default;
};
CanvasInputs canvasInputs(const RootState& state, bool searchModalShown, bool hasCurrentSiteNode);

}  // namespace map_pane_content
}  // namespace ombrel::app
