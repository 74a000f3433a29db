#pragma once

#include "Views/SiteNodeListView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>

namespace ombrel::app {

/// The map as a list, shown in place of the canvas in stack mode: a bar with the way
/// back to the map, then the sidebar's site list (topics, subtopics and site nodes,
/// rearranged by drag and drop).
class StackListPane : public Gtk::Box {
public:
    explicit StackListPane(MindmapGraph& graph);

    /// The site node in the viewer and its live title.
    void showCurrent(const std::optional<Uuid>& siteNodeId, const std::optional<std::string>& liveTitle);
    /// Scrolls back to the top of the list.
    void scrollToTop();

    std::function<void()> onShowMap;

    views::SiteNodeListView& list() { return list_; }

private:
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label heading_;
    Gtk::Button mapButton_;
    views::SiteNodeListView list_;
};

}  // namespace ombrel::app
