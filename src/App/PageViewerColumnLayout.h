#pragma once

#include "App/RootState.h"

#include <optional>

namespace ombrel::app {

/// What the page viewer's column shows (its title bar, the row of the page, the control
/// that hides the viewer, the grip that leaves a full-width viewer), worked out afresh
/// from the root view's state. GTK-free.
struct PageViewerColumnLayout {
    /// The column: beside a map it hides with the viewer, unless the settings show in it.
    bool columnShown = true;
    /// The title bar: not in a video's full screen, nor while the settings take its place.
    bool titleBarShown = true;
    /// The row of the page (the exit grip, the trough, the viewer): not while the
    /// settings take its place.
    bool pageRowShown = true;
    /// The control that hides the viewer: beside a map, unless the viewer fills the window.
    bool closeShown = false;
    /// The grip at the leading edge of a full-width viewer: only beside a map.
    bool exitGripShown = false;
    /// The width the page keeps while the viewer is hidden (none: its own).
    std::optional<int> heldPageWidth;
    bool operator==(const PageViewerColumnLayout&) const = default;
};

/// `besideMap`: the window has a map pane beside the column.
PageViewerColumnLayout pageViewerColumnLayout(const RootState& state, bool besideMap);

}  // namespace ombrel::app
