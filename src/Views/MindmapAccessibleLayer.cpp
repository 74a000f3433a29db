/*
 * Puts an undrawn tree of focusable widgets over the painted map, so that the keyboard and a
 * screen reader have something to land on. Each drawn frame restarts a short timer; when it runs
 * out, sync turns the last frame into entries and creates, moves, updates or removes items to
 * match. The item map owns the widgets, while their parent and sibling links hold the order that
 * key handling walks. Activating an item calls back into the canvas's node layer or state. Because
 * ownership lies outside the widget tree, an item has to be unparented before it is destroyed,
 * nodes ahead of their topic.
 */
#include "Views/MindmapAccessibleLayer.h"

#include "Views/AccessibleName.h"
#include "Views/MindmapCanvas.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/ViewStyle.h"

#include <glibmm/extraclassinit.h>
#include <gtk/gtk.h>
#include <gtkmm/root.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

namespace ombrel::views {

using map_accessible::Entry;
using Kind = CanvasNodeItem::Kind;

namespace {

constexpr const char* kMapItemCss = R"CSS(
.ombrel-map-item:focus:focus-visible { outline: 3px solid alpha(#3584e4, 0.9); outline-offset: 3px; border-radius: 8px; }
)CSS";

// GTK places a child relative to its parent, so the parent's canvas corner is subtracted. A node
// at x 130.4 and 79.2 wide, in a topic at x 100, gets x 30 and width 80. Sizes round up exactly as
// measure_vfunc does, so an allocation is not smaller than the minimum the item reports.
Gtk::Allocation allocationWithin(const CanvasRect& rect, double originX, double originY) {
    return Gtk::Allocation(static_cast<int>(std::lround(rect.x - originX)),
                           static_cast<int>(std::lround(rect.y - originY)),
                           std::max(1, static_cast<int>(std::ceil(rect.width))),
                           std::max(1, static_cast<int>(std::ceil(rect.height))));
}

}  // namespace

/// The class of the tree's items: a tree item with two actions, "node.open" and
/// "node.menu", that a screen reader lists and can carry out.
class MapItemClassInit : public Glib::ExtraClassInit {
protected:
    MapItemClassInit() : Glib::ExtraClassInit(&MapItemClassInit::classInit) {}

private:
    // Defined below MapItemWidget, because the action callbacks need that class complete.
    static void classInit(void* klass, void*);
};

/// One node of the map: placed at `rect` (canvas coordinates), its children (a topic's
/// nodes) placed at theirs.
class MapItemWidget final : public MapItemClassInit, public Gtk::Widget {
public:
    // The name passed to ObjectBase registers a separate GType, which gives the class initialiser
    // a class of its own to change. The initialiser base has to come before Gtk::Widget, since it
    // must be known by the time that type is registered.
    MapItemWidget() : Glib::ObjectBase("OmbrelMapItem"), MapItemClassInit(), Gtk::Widget() {
        add_css_class("ombrel-map-item");
        set_focusable(true);
        // Picking skips the item, so clicks and motion reach the canvas surface below; keyboard
        // focus is not affected.
        set_can_target(false);
    }

    Kind kind = Kind::topicBox;
    Uuid id;
    // Kept in canvas coordinates for topics and nodes alike; the parent-relative position is
    // worked out only on allocation.
    CanvasRect rect;
    std::string name;
    std::string description;
    // Empty until first published. An empty optional differs from both true and false, so the
    // first apply sends the state even when it is false.
    std::optional<bool> selected;
    std::optional<bool> expanded;
    std::function<void()> onOpen;
    std::function<void()> onMenu;

    static MapItemWidget* of(GtkWidget* widget) { return dynamic_cast<MapItemWidget*>(Glib::wrap(widget, false)); }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        const double size = orientation == Gtk::Orientation::HORIZONTAL ? rect.width : rect.height;
        minimum = natural = std::max(1, static_cast<int>(std::ceil(size)));
        minimumBaseline = naturalBaseline = -1;
    }
    // Both corners are in canvas coordinates: with this topic at (200, 100), a subtopic at (230,
    // 180) goes to (30, 80).
    void size_allocate_vfunc(int, int, int) override {
        for (auto* child = get_first_child(); child; child = child->get_next_sibling())
            if (auto* item = dynamic_cast<MapItemWidget*>(child))
                item->size_allocate(allocationWithin(item->rect, rect.x, rect.y), -1);
    }
};

// GTK keeps the accessible role and the actions per class, so they are set here once and not for
// each item. The callbacks are plain C functions without captures, and therefore find their item
// from the widget they are given.
void MapItemClassInit::classInit(void* klass, void*) {
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_TREE_ITEM);
    gtk_widget_class_install_action(widgetClass, "node.open", nullptr, [](GtkWidget* widget, const char*, GVariant*) {
        if (auto* item = MapItemWidget::of(widget); item && item->onOpen) item->onOpen();
    });
    gtk_widget_class_install_action(widgetClass, "node.menu", nullptr, [](GtkWidget* widget, const char*, GVariant*) {
        if (auto* item = MapItemWidget::of(widget); item && item->onMenu) item->onMenu();
    });
}

/// The class of the tree itself.
class MapTreeClassInit : public Glib::ExtraClassInit {
protected:
    MapTreeClassInit()
        : Glib::ExtraClassInit([](void* klass, void*) {
              gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_TREE);
          }) {}
};

/// The tree over the whole canvas: its topics placed where they are drawn.
class MapTreeWidget final : public MapTreeClassInit, public Gtk::Widget {
public:
    MapTreeWidget() : Glib::ObjectBase("OmbrelMapTree"), MapTreeClassInit(), Gtk::Widget() {
        set_can_target(false);
        set_hexpand(true);
        set_vexpand(true);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Mind map", -1);
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
    // The tree starts at the canvas's own corner, so a topic's canvas rectangle needs no shift.
    void size_allocate_vfunc(int, int, int) override {
        for (auto* child = get_first_child(); child; child = child->get_next_sibling())
            if (auto* item = dynamic_cast<MapItemWidget*>(child))
                item->size_allocate(allocationWithin(item->rect, 0, 0), -1);
    }
};

MindmapAccessibleLayer::MindmapAccessibleLayer(MindmapCanvas& canvas)
    : canvas_(canvas), tree_(std::make_unique<MapTreeWidget>()) {
    installStyleSheet(kMapItemCss);
    canvas_.add_overlay(*tree_);
    // The canvas's own corner controls are icon buttons.
    accessible::setName(canvas_.resetButton(), "Recentre the map");
    accessible::setName(canvas_.zoomInButton(), "Zoom in");
    accessible::setName(canvas_.zoomOutButton(), "Zoom out");
    keys_ = Gtk::EventControllerKey::create();
    // In the capture phase the tree sees a key before the focused item and before GTK's own focus
    // movement, which would otherwise take the arrows and Tab.
    keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys_->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) { return onKey(key, state); }, false);
    tree_->add_controller(keys_);
}

MindmapAccessibleLayer::~MindmapAccessibleLayer() {
    // The timer's callback holds this object, so it must not fire once teardown has begun.
    settle_.cancel();
    // A topic's nodes leave it before it goes.
    for (auto& [id, item] : items_)
        if (item->get_parent() != tree_.get()) item->unparent();
    // What still has a parent now is a topic directly under the tree, and its nodes have already
    // left it.
    for (auto& [id, item] : items_)
        if (item->get_parent()) item->unparent();
    items_.clear();
    canvas_.remove_overlay(*tree_);
}

Gtk::Widget& MindmapAccessibleLayer::tree() { return *tree_; }

// The pointer holds until a later sync drops the node, so look it up again instead of keeping it.
Gtk::Widget* MindmapAccessibleLayer::itemFor(const Uuid& id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second.get();
}

void MindmapAccessibleLayer::frameDrawn() {
    // Once no frame has come for a moment: not on every frame of a pan or a zoom.
    auto& scheduler = platform::Scheduler::main();
    // Assigning a new timer replaces the pending one. Frames at 0, 0.1 and 0.2 seconds thus lead
    // to one sync, at about 0.35.
    settle_ = platform::ScopedTimer(scheduler, scheduler.postDelayed(kSettleSeconds, [this] { sync(); }));
}

// Finds the node's item or makes one, without placing it: sync does that. Reusing the widget
// across frames lets it keep the keyboard focus.
MapItemWidget& MindmapAccessibleLayer::itemOf(const Entry& entry) {
    auto& slot = items_[entry.id];
    if (!slot) {
        slot = std::make_unique<MapItemWidget>();
        auto* item = slot.get();
        item->kind = entry.kind;
        item->id = entry.id;
        const Uuid id = entry.id;
        // The raw item pointer is good for as long as the closure is, since the item itself holds
        // the closure. The id is copied because the entry goes away.
        item->onOpen = [this, item, id] {
            switch (item->kind) {
                case Kind::topicBox: canvas_.nodes().click(Kind::topicBox, id); break;
                case Kind::subtopic: canvas_.nodes().click(Kind::subtopic, id); break;
                case Kind::siteNode: canvas_.state().siteNodeTapped(id); break;
            }
        };
        item->onMenu = [this, item, id] {
            // Read when the menu opens, not when the item is made, so it follows the latest sync.
            // A rectangle at (100, 50) sized 80 by 20 opens the menu at (140, 60).
            const auto& r = item->rect;
            canvas_.nodes().openMenu(item->kind, id, {r.x + r.width / 2, r.y + r.height / 2});
        };
    }
    return *slot;
}

// Stores the new rectangle every time but publishes names and states only when they differ, so
// assistive technology is not told of changes that did not happen. The move itself waits for the
// allocation sync queues.
void MindmapAccessibleLayer::apply(MapItemWidget& item, const Entry& entry) {
    item.rect = entry.rect;
    auto* accessible = GTK_ACCESSIBLE(item.gobj());
    if (item.name != entry.name || item.description != entry.description) {
        item.name = entry.name;
        item.description = entry.description;
        gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, item.name.c_str(),
                                       GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, item.description.c_str(), -1);
    }
    if (entry.kind == Kind::siteNode) {
        if (item.selected != entry.selected) {
            item.selected = entry.selected;
            gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_SELECTED, entry.selected ? TRUE : FALSE, -1);
        }
    } else if (item.expanded != !entry.collapsed) {
        item.expanded = !entry.collapsed;
        gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_EXPANDED, entry.collapsed ? FALSE : TRUE, -1);
    }
}

void MindmapAccessibleLayer::sync() {
    map_accessible::Inputs inputs;
    inputs.rectOf = [this](const CanvasNodeItem& item) { return canvas_.drawnRect(item); };
    inputs.visible = {0, 0, static_cast<double>(canvas_.get_width()), static_cast<double>(canvas_.get_height())};
    inputs.topicName = [this](const Uuid& branchId) { return canvas_.state().topicName(branchId); };
    inputs.selectedSiteNode = canvas_.state().selectedSiteNodeId();
    auto entries = map_accessible::outline(canvas_.lastFrame(), inputs);
    // The entries describe what the widgets already show, so equal ones leave nothing to do.
    if (entries == shown_) return;

    // Moves a widget only if it is not already in its slot, which leaves an unchanged item and its
    // focus alone. With A, B, C in the tree and A, C wanted, C is moved behind A and B is left
    // last for removal below.
    const auto place = [](Gtk::Widget& widget, Gtk::Widget& parent, Gtk::Widget* after) {
        if (widget.get_parent() == &parent && widget.get_prev_sibling() == after) return;
        // GTK expects a widget to leave its old parent before it joins another, as when a node
        // changes topic.
        if (widget.get_parent() && widget.get_parent() != &parent) widget.unparent();
        if (after)
            widget.insert_after(parent, *after);
        else
            widget.insert_at_start(parent);
    };
    std::unordered_set<Uuid> seen;
    Gtk::Widget* previousTopic = nullptr;
    for (const Entry& topicEntry : entries) {
        // The reference survives later insertions: the map holds pointers, so rehashing does not
        // move the widgets.
        auto& topic = itemOf(topicEntry);
        seen.insert(topicEntry.id);
        place(topic, *tree_, previousTopic);
        previousTopic = &topic;
        apply(topic, topicEntry);
        Gtk::Widget* previousNode = nullptr;
        for (const Entry& nodeEntry : topicEntry.children) {
            auto& node = itemOf(nodeEntry);
            seen.insert(nodeEntry.id);
            place(node, topic, previousNode);
            previousNode = &node;
            apply(node, nodeEntry);
        }
    }
    // What went off screen goes; the keyboard stays in the map when it was on such a node.
    const auto* focused = focusedItem();
    const bool focusLeaves = focused && !seen.count(focused->id);
    std::vector<Uuid> gone;
    for (const auto& [id, item] : items_)
        if (!seen.count(id)) gone.push_back(id);
    // The first pass takes out nodes and the second topics, so no topic goes while it still holds
    // a leaving node. Erasing, which destroys the widgets, waits until both are done.
    for (const bool topics : {false, true})
        for (const auto& id : gone) {
            auto& item = items_.at(id);
            if (item && (item->kind == Kind::topicBox) == topics) item->unparent();
        }
    for (const auto& id : gone) items_.erase(id);
    shown_ = std::move(entries);
    // A rectangle can change without any change of parent or order, and GTK would not allocate
    // again for that by itself.
    tree_->queue_allocate();
    if (focusLeaves) {
        if (auto order = walkOrder(); !order.empty())
            order.front()->grab_focus();
        else
            canvas_.grab_focus();
    }
}

// Null when the tree is in no window, when nothing has the focus, or when the focus is outside
// this tree.
MapItemWidget* MindmapAccessibleLayer::focusedItem() const {
    auto* root = tree_->get_root();
    auto* focus = root ? root->get_focus() : nullptr;
    auto* item = dynamic_cast<MapItemWidget*>(focus);
    return item && item->is_ancestor(*tree_) ? item : nullptr;
}

// Reads the order from the sibling links that sync maintains. The pointers are good only until the
// next sync.
std::vector<MapItemWidget*> MindmapAccessibleLayer::walkOrder() const {
    std::vector<MapItemWidget*> order;
    for (auto* topic = tree_->get_first_child(); topic; topic = topic->get_next_sibling()) {
        if (auto* item = dynamic_cast<MapItemWidget*>(topic)) order.push_back(item);
        for (auto* node = topic->get_first_child(); node; node = node->get_next_sibling())
            if (auto* item = dynamic_cast<MapItemWidget*>(node)) order.push_back(item);
    }
    return order;
}

// Returning true consumes the key; false lets it travel on to GTK, which is how plain F10 and
// unlisted keys keep their usual effect.
bool MindmapAccessibleLayer::onKey(guint key, Gdk::ModifierType state) {
    auto* item = focusedItem();
    if (!item) return false;
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    const auto focus = [](Gtk::Widget* widget) {
        if (!widget) return false;
        widget->grab_focus();
        return true;
    };
    switch (key) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_space: return item->activate_action("node.open");
        case GDK_KEY_Menu: return item->activate_action("node.menu");
        case GDK_KEY_F10:
            if (!shift) return false;
            return item->activate_action("node.menu");
        // The arrows stay in the tree: at its ends they do nothing.
        case GDK_KEY_Down: focus(item->get_next_sibling()); return true;
        case GDK_KEY_Up: focus(item->get_prev_sibling()); return true;
        case GDK_KEY_Right: focus(item->get_first_child()); return true;
        case GDK_KEY_Left:
            // A topic's parent is the tree itself, which is not an item, so Left stops there.
            if (item->get_parent() != tree_.get()) focus(item->get_parent());
            return true;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab: {
            // Through every item in order; past the last (or before the first) the
            // keyboard leaves the map as it would from any other control.
            const auto order = walkOrder();
            const auto at = std::find(order.begin(), order.end(), item);
            if (at == order.end()) return false;
            // Shift+Tab commonly arrives as ISO_Left_Tab, so either form walks backwards. With the
            // order T, N, U, Tab on N focuses U, while Tab on U returns false and GTK moves on.
            // The end checks come first, so no iterator steps outside the list.
            if (shift || key == GDK_KEY_ISO_Left_Tab) return at != order.begin() && focus(*std::prev(at));
            return std::next(at) != order.end() && focus(*std::next(at));
        }
        default: return false;
    }
}

}  // namespace ombrel::views
