#pragma once

#include "App/MapPaneToolbarModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <vector>

namespace ombrel::app {

/// The row of icon buttons floated over the map pane's top trailing corner. It shows
/// the items it is given and reports which one was clicked.
class MapPaneToolbar : public Gtk::Box {
public:
    MapPaneToolbar();

    /// Rebuilds the row when the items differ from those shown.
    void show(const std::vector<MapPaneToolbarItem>& items);
    std::function<void(MapPaneControl)> onActivate;

    const std::vector<MapPaneToolbarItem>& items() const { return items_; }
    /// The button of a control on show, if any.
    Gtk::Button* button(MapPaneControl control);

private:
    std::vector<MapPaneToolbarItem> items_;
    std::vector<Gtk::Button*> buttons_;
};

}  // namespace ombrel::app
