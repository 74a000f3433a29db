/*
 * Builds the toolbar from the inputs alone, appending the buttons in display order: the map's own
 * controls when there is room, then those that depend on whether the page viewer is hidden.
 */
#include "App/MapPaneToolbarModel.h"

namespace ombrel::app {

std::vector<MapPaneToolbarItem> mapPaneToolbarItems(const MapPaneToolbarInputs& in) {
    std::vector<MapPaneToolbarItem> items;
    if (in.useListView && !in.isWebViewHidden) return items;
    if (in.showsFullControls) {
        // Without branches the step buttons are left out, while search keeps its place and is only
        // disabled.
        if (in.currentMapHasAnyBranches) {
            items.push_back({MapPaneControl::previousSite, "chevron.left", "Previous site", in.canStepBackSiteNode});
            items.push_back({MapPaneControl::nextSite, "chevron.right", "Next site", in.canStepForwardSiteNode});
        }
        items.push_back({MapPaneControl::search, "magnifyingglass", "Search mindmap (Ctrl+Space)",
                         in.currentMapHasAnyBranches});
        items.push_back({MapPaneControl::organise, "sparkles", "Ombrel Organize – Reorganize topics",
                         in.hasActiveBranches});
    }
    // These appear at any width, so a narrow pane with the viewer hidden has exactly settings and
    // page view. In the else case the list is off, since list with viewer returned early.
    if (in.isWebViewHidden) {
        items.push_back({MapPaneControl::settings, "gearshape",
                         in.hasAIBackend ? "Open Settings" : "Open Settings — AI not configured", true});
        items.push_back({MapPaneControl::showPageView, "sidebar.right", "Show Page View (Ctrl+/)", true});
    } else {
        items.push_back({MapPaneControl::stackView, "square.3.layers.3d.top.filled", "Switch to Stack View", true});
    }
    return items;
}

}  // namespace ombrel::app
