#pragma once

#include <string>
#include <vector>

namespace ombrel::app {

/// The buttons floated over the top trailing corner of the map pane.
enum class MapPaneControl { previousSite, nextSite, search, organise, settings, stackView, showPageView };

struct MapPaneToolbarItem {
    MapPaneControl control;
    /// The symbol drawn (the icon table's names).
    std::string symbol;
    std::string tooltip;
    bool enabled = true;
    bool operator==(const MapPaneToolbarItem&) const = default;
};

/// What the toolbar reads of the root view, the view model and the graph.
struct MapPaneToolbarInputs {
    bool showsFullControls = true;
    bool useListView = false;
    bool isWebViewHidden = false;
    bool currentMapHasAnyBranches = false;
    bool hasActiveBranches = false;
    bool canStepBackSiteNode = false;
    bool canStepForwardSiteNode = false;
    bool hasAIBackend = false;
};

/// The toolbar's buttons in order; none in the stack list with the viewer shown (the
/// list has its own bar).
std::vector<MapPaneToolbarItem> mapPaneToolbarItems(const MapPaneToolbarInputs& in);

/// The prompt the organise button hands the agent.
inline constexpr const char* kReorganiseMapPrompt = "Reorganize my mindmap for me.";

}  // namespace ombrel::app
