#pragma once

#include "App/RootState.h"
#include "Platform/Date.h"

#include <optional>

namespace ombrel::app {

/// What the map pane shows (the canvas or the stack list, which set of controls stands
/// in its corner, the bottom bar, the instant the map is shown as of), worked out afresh
/// from the root view's state. GTK-free.
struct MapPaneLayout {
    /// Stack mode: the stack list takes the canvas's place beside the page.
    bool stackMode = false;
    /// The toolbar in the pane's corner, while it has controls and a site node is current.
    bool toolbarShown = false;
    /// The map's own floating controls, in that corner while no site node is current.
    bool mapOnlyControlsShown = true;
    /// The bar of the focus and pack buttons under the map, with the list view chosen.
    bool stackBarShown = false;
    /// The instant the canvas shows the map as of (none: the live map).
    std::optional<Date> viewingDate;
    bool operator==(const MapPaneLayout&) const = default;
};

/// `hasCurrentSiteNode`: a site node is current; `toolbarHasControls`: the toolbar has
/// controls to show.
MapPaneLayout mapPaneLayout(const RootState& state, bool hasCurrentSiteNode, bool toolbarHasControls);

}  // namespace ombrel::app
