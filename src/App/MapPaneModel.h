#pragma once

#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class BrowserViewModel;
class GraphContents;
class MindmapCanvasState;
class MindmapGraph;
class NodeTreeActions;
}

namespace ombrel::app {

class BrowserWindowModel;
struct MapPaneLayout;

/// The map pane without its widgets: the map it shows, the site node on show (the
/// canvas's ring, the stack list's selected row and its live title, the stack bar),
/// what the pane lays out, and the wiring of the canvas to the map's commands: its
/// clicks, its cards' menus and its pickers go where the site list's go
/// (`MapCommands`), and the window's one-off requests (a scroll to a node, a reset of
/// the view) reach it once each. Main thread only.
class MapPaneModel {
public:
    MapPaneModel(BrowserViewModel& viewModel, BrowserWindowModel& window);
    ~MapPaneModel();
    MapPaneModel(const MapPaneModel&) = delete;
    MapPaneModel& operator=(const MapPaneModel&) = delete;

    /// The map on show (none: the window has no map, and so no map pane); its contents
    /// for the files that only read them.
    MindmapGraph* map() const;
    const GraphContents* mapContents() const;

    /// The site node on show, and the title of its live page.
    std::optional<Uuid> currentSiteNodeId() const;
    std::optional<std::string> liveTitle() const;
    /// Emitted (with the new id) whenever the site node on show was set, and whenever
    /// the live page's title changed.
    sigc::signal<void(const std::optional<Uuid>&)>& currentSiteNodeChanged() { return currentSiteNodeChanged_; }
    sigc::signal<void()>& liveTitleChanged() { return liveTitleChanged_; }

    /// What the pane shows now (whether the toolbar has controls matters to the toolbar only).
    MapPaneLayout layout(bool toolbarHasControls = false) const;

    /// Sends the canvas's clicks (a site node's card, Begin), its cards' close, move,
    /// share and summary commands, and what its pickers and "Hide All" did, to the map's
    /// commands.
    void bindCanvas(MindmapCanvasState& canvas, NodeTreeActions& nodes);
    /// Hands the canvas the site node on show (its ring and the reset button follow it,
    /// however it came) and the window's requests to bring a node into view and to fit
    /// the view again; each request is consumed once the canvas has it.
    void renderCanvas(MindmapCanvasState& canvas);

private:
    BrowserViewModel& viewModel_;
    BrowserWindowModel& window_;
    sigc::signal<void(const std::optional<Uuid>&)> currentSiteNodeChanged_;
    sigc::signal<void()> liveTitleChanged_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
