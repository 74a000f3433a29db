#pragma once

#include "Platform/LifetimeGuard.h"
#include "Views/App/StackListPane.h"
#include "Views/PreloadedPinsDock.h"

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::app {

class BrowserWindowModel;

/// The map as a list, in the canvas's place in stack mode: the startup dock over the
/// site list. The list's commands and drops go to the model's map commands, the dock's
/// to its startup dock; both show the model's state.
class StackModeColumn {
public:
    /// Appends the dock and the list to `column`. `paneWidth`: the map pane's width now
    /// (the list's "Show Map" switches the pane for it).
    StackModeColumn(BrowserWindowModel& model, MindmapGraph& graph, Gtk::Box& column, std::function<double()> paneWidth);
    ~StackModeColumn();
    StackModeColumn(const StackModeColumn&) = delete;
    StackModeColumn& operator=(const StackModeColumn&) = delete;

    /// Shows the list and the dock in stack mode (the current site node selected, the
    /// list scrolled to its top when asked), else hides them.
    void render(bool stackMode);
    StackListPane& list() { return list_; }
    PreloadedPinsDock& dock() { return dock_; }

private:
    void wireSiteList(views::SiteNodeListView& list);
    void renderDock(bool shown);

    BrowserWindowModel& model_;
    StackListPane list_;
    PreloadedPinsDock dock_;
    int seenScrollVersion_ = 0;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
