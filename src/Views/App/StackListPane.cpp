/*
 * Stacks a bar with a heading and a map button above a site list that takes the remaining height.
 * Calls from outside go straight on to the list, and the button reports through `onShowMap`.
 */
#include "Views/App/StackListPane.h"

#include "Views/AccessibleName.h"
namespace ombrel::app {

StackListPane::StackListPane(MindmapGraph& graph) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), list_(graph) {
    add_css_class("ombrel-stack-list");
    heading_.set_text("Topics");
    heading_.add_css_class("heading");
    heading_.set_hexpand(true);
    heading_.set_xalign(0);
    mapButton_.set_icon_name("view-app-grid-symbolic");
    mapButton_.set_tooltip_text("Switch to Map View");
    views::accessible::setName(mapButton_, "Switch to Map View");
    mapButton_.add_css_class("flat");
    // `onShowMap` is read at each press, so it can be set after construction; while it is empty, a
    // press does nothing.
    mapButton_.signal_clicked().connect([this] {
        if (onShowMap) onShowMap();
    });
    bar_.set_margin(8);
    bar_.set_spacing(8);
    bar_.append(heading_);
    bar_.append(mapButton_);
    append(bar_);
    list_.set_vexpand(true);
    append(list_);
}

void StackListPane::showCurrent(const std::optional<Uuid>& siteNodeId, const std::optional<std::string>& liveTitle) {
    list_.setCurrent(siteNodeId, liveTitle);
}

void StackListPane::scrollToTop() { list_.scrollToTop(); }

}  // namespace ombrel::app
