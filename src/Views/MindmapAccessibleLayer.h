#pragma once

#include "App/Canvas/MapAccessibleOutline.h"
#include "Platform/Scheduler.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/widget.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace ombrel {
class MindmapCanvas;
}  // namespace ombrel

namespace ombrel::views {

class MapItemWidget;
class MapTreeWidget;

/// What the keyboard and a screen reader reach of the map, which the canvas draws as
/// one picture: a tree ("Mind map") of light widgets laid over the canvas, a tree item
/// for each topic on screen holding one for each of its subtopics and site nodes on
/// screen, each placed where the canvas drew it, named as the map names it, a site node
/// marked selected while its page is shown. They draw nothing but the keyboard focus
/// ring and never take the pointer. Each item is activated (Enter, Space, or its
/// "node.open" action) as a click activates its node, and "node.menu" (the Menu key,
/// Shift+F10) opens the node's menu; Tab and Shift+Tab walk the items in order, the
/// arrows walk the tree (Up and Down among siblings, Right into a topic, Left out of it).
/// The items follow the canvas's frames once they settle, not during a pan or a zoom,
/// so a moving map costs them nothing. Main thread only.
class MindmapAccessibleLayer {
public:
    explicit MindmapAccessibleLayer(MindmapCanvas& canvas);
    ~MindmapAccessibleLayer();
    MindmapAccessibleLayer(const MindmapAccessibleLayer&) = delete;
    MindmapAccessibleLayer& operator=(const MindmapAccessibleLayer&) = delete;

    /// The canvas drew a frame (called from its snapshot: nothing changes here then).
    void frameDrawn();
    /// Brings the items up to date with the last frame now.
    void sync();

    /// The tree laid over the canvas.
    Gtk::Widget& tree();
    /// The item of a node on screen, if it has one.
    Gtk::Widget* itemFor(const Uuid& id) const;
    /// What the items show, topics with their nodes, as of the last `sync`.
    const std::vector<map_accessible::Entry>& entries() const { return shown_; }

    /// How long the frames must have settled before the items follow them.
    static constexpr double kSettleSeconds = 0.15;

private:
    MapItemWidget& itemOf(const map_accessible::Entry& entry);
    void apply(MapItemWidget& item, const map_accessible::Entry& entry);
    bool onKey(guint key, Gdk::ModifierType state);
    MapItemWidget* focusedItem() const;
    /// The items in order: each topic, then its nodes.
    std::vector<MapItemWidget*> walkOrder() const;

    MindmapCanvas& canvas_;
    std::unique_ptr<MapTreeWidget> tree_;
    std::unordered_map<Uuid, std::unique_ptr<MapItemWidget>> items_;
    std::vector<map_accessible::Entry> shown_;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    platform::ScopedTimer settle_;
};

}  // namespace ombrel::views
