#pragma once

#include "App/Canvas/StoredPositionCache.h"
#include "Platform/LifetimeGuard.h"
#include "Views/App/MapPaneToolbar.h"
#include "Views/MindmapCanvas.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel {
class PreloadedPinsDock;
class SearchOverlayHost;
class StackBottomBar;
}

namespace ombrel::app {

class BrowserWindowModel;
class FirstPaintGate;
class MapOnlyControlStrip;
class SplitLayoutPaned;
class StackListPane;
class StackModeColumn;
class TimelineStrip;
struct MapPaneLayout;

/// The map pane beside the page viewer: the canvas (or, in stack mode, the stack list
/// headed by the startup dock in its place) over the timeline strip and the stack
/// mode's bottom bar, with the layers over them: the toolbar in the top trailing
/// corner, the clear layer that closes the in-map search on a click, the banner of a
/// past instant and the floating controls while only the map shows. It is the split
/// layout's leading pane and shows the model's state; the canvas is wired to the map's
/// commands by the model's map pane (`MapPaneModel`). Main thread only.
class MapPane final : public Gtk::Overlay {
public:
    /// Places itself as `panes`' leading pane; the map is the model's map pane's (it
    /// must have one). `window`: its width stands in for the layout's before the layout has
    /// one, and a change of it redraws the toolbar.
    MapPane(BrowserWindowModel& model, SplitLayoutPaned& panes, Gtk::Window& window);
    ~MapPane() override;
    MapPane(const MapPane&) = delete;
    MapPane& operator=(const MapPane&) = delete;

    /// The width the split layout lays its columns out in: its own, else the window's.
    double layoutWidth() const;
    /// Until `gate` opens an empty stand-in holds the pane's place, so the window's
    /// first frames hold the chrome and the page only; the map takes its place then.
    void holdUntil(FirstPaintGate& gate);
    /// Hands the canvas the page on show and the model's one-off requests (a scroll to a
    /// page, a reset of the view).
    void renderCanvas();
    /// Shows the model's state: the in-map search's layers (the search itself opened and
    /// closed on `search`, after the search modal's turn), the timeline and the floating
    /// controls, the bottom bar.
    void render(SearchOverlayHost& search);
    /// Opens or closes the in-map search as the window without a map pane does.
    static void showMindmapSearch(SearchOverlayHost& search, bool shown);
    /// Told of the control that shows the hidden page viewer again (none while the
    /// viewer shows) each time the toolbar redraws.
    std::function<void(Gtk::Widget*)> onReopenPageViewerControl;

    MindmapCanvas& canvas() { return canvas_; }
    /// The buttons over the pane's top trailing corner.
    MapPaneToolbar& toolbar() { return toolbar_; }
    /// The map as a list, in the canvas's place in stack mode, and the startup dock
    /// heading it.
    StackListPane& stackList();
    PreloadedPinsDock& pinsDock();
    /// The bar under the map in stack mode: the focus and pack buttons.
    StackBottomBar& stackBottomBar() { return *stackBar_; }
    /// The strip under the map that says when the map is shown as of.
    TimelineStrip& timeline() { return *timeline_; }
    /// The controls over the map while only the map shows.
    MapOnlyControlStrip& mapControls() { return *mapControls_; }
    /// The clear layer over the map that closes the in-map search on a click.
    Gtk::Widget& searchDismissLayer() { return searchDismiss_; }

private:
    void installSearchDismissLayer();
    void installStackBottomBar();
    void renderToolbar();
    bool showsFullControls() const;
    /// What the pane shows now (whether the toolbar has controls matters to the toolbar only).
    MapPaneLayout layout(bool toolbarHasControls = false) const;
    void renderSearchLayers(SearchOverlayHost& search);
    /// Hands the timeline's instant to the canvas (a past one shows the map as it stood).
    void showTimelineDateOnCanvas();

    BrowserWindowModel& model_;
    SplitLayoutPaned& panes_;
    Gtk::Window& window_;
    StoredPositionCache positionStore_;
    MindmapCanvas canvas_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};  // the canvas or the stack list, over the timeline and the stack bar
    std::unique_ptr<StackBottomBar> stackBar_;
    std::unique_ptr<StackModeColumn> stackColumn_;
    MapPaneToolbar toolbar_;
    Gtk::Box searchDismiss_;  // over the map, under the in-map search
    sigc::connection narrowSearchClose_;
    std::unique_ptr<TimelineStrip> timeline_;
    std::unique_ptr<MapOnlyControlStrip> mapControls_;
    /// Stands in the pane's place while the map is held back at start-up.
    std::unique_ptr<Gtk::Box> standIn_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
