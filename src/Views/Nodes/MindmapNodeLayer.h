#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>

#include "App/Canvas/MindmapCanvasState.h"
#include "Platform/NotificationCenter.h"
#include "App/Nodes/NodeTreeActions.h"
#include "App/Nodes/SoundRipple.h"
#include "Views/Nodes/NodeTreeRenderer.h"

namespace ombrel {

class SettingsManager;

namespace views {

/// The node and tree views of the map canvas: draws the topics' trees into the
/// canvas's snapshot, runs the click rule of the boxes and opens their context menus
/// as popovers over the canvas. The canvas calls it from its draw and gesture code.
/// Main thread only.
class MindmapNodeLayer {
public:
    /// `host` is the canvas's drawing widget (menus are parented to it); `settings` may be null.
    MindmapNodeLayer(MindmapGraph& graph, MindmapCanvasState& state, Gtk::Widget& host, SettingsManager* settings);
    ~MindmapNodeLayer();
    MindmapNodeLayer(const MindmapNodeLayer&) = delete;
    MindmapNodeLayer& operator=(const MindmapNodeLayer&) = delete;

    /// Appends the frame's trees (node space of the frame).
    void draw(GtkSnapshot* snapshot, const CanvasFrame& frame);
    /// A primary click on a node; false when the layer leaves it to the canvas.
    bool click(CanvasNodeItem::Kind kind, const Uuid& id);
    /// A secondary click on a node at a widget point: opens its menu. False when the
    /// node has no menu (a live node in a past view).
    bool openMenu(CanvasNodeItem::Kind kind, const Uuid& id, Point widgetPoint);

    /// The card under the pointer (none: no card): it shows its close button.
    void setHover(std::optional<Uuid> siteNodeId);
    /// A primary click at a point of the frame's node space (and of the widget): true
    /// when it hit the hovered card's close button, which asks to close the card.
    bool clickCloseButton(Point nodePoint, Point widgetPoint);
    bool isOnCloseButton(Point nodePoint) const;
    /// Where the hovered card's close button stands (node space), if one shows.
    std::optional<CanvasRect> closeButtonRect() const;

    /// The topic or subtopic box under the pointer (none: no box): it shows its "+"
    /// badge, which explores from the box.
    void setBoxHover(std::optional<Uuid> boxId, Point nodePoint = {});
    /// Where the hovered box's badge stands (node space), if one shows.
    std::optional<CanvasRect> beginBadgeRect() const;
    bool isOnBeginBadge(Point nodePoint) const;
    /// A primary click at a point of node space: true when it hit the badge, which
    /// then explores from its box.
    bool clickBeginBadge(Point nodePoint);

    /// The cards that play sound on screen ring and pulse; frames keep coming while
    /// one does (and while a badge fades in).
    const SoundRippleClock& ripples() const { return ripples_; }
    bool isRippleTicking() const { return rippleTick_ != 0; }

    NodeTreeActions& actions() { return *actions_; }
    NodeTreeRenderer& renderer() { return *renderer_; }
    TileImageLoader& tileImages() { return *images_; }
    Gtk::PopoverMenu& menu() { return menu_; }
    /// Chooses the item of the open menu with the title (as a click on it does); false
    /// when there is none.
    bool activateMenuItem(const std::string& title);
    /// Titles of the menu last opened, in order (dividers as "—").
    const std::vector<std::string>& lastMenuTitles() const { return lastMenuTitles_; }

private:
    void showMenu(const std::vector<NodeMenuItem>& items, Point at);
    /// Runs a job once the main loop is idle, unless the layer has gone by then.
    void later(std::function<void()> job);
    std::unique_ptr<Gtk::Widget> swatchRow(const std::vector<NodeMenuItem>& swatches);
    /// The rings behind the cards that play sound (drawn under the trees) and their
    /// speaker badges (drawn over them).
    void drawRipples(GtkSnapshot* snapshot, const CanvasFrame& frame);
    void drawSpeakerBadges(GtkSnapshot* snapshot, const CanvasFrame& frame);
    void drawBeginBadge(GtkSnapshot* snapshot);
    /// Frames keep coming exactly while a card on screen plays sound or the badge fades in.
    void updateRippleTicking();
    bool needsFrames() const;
    /// How far the badge has faded in (0…1, eased).
    double badgeOpacity() const;
    /// The badge's box: whether it is a subtopic, its topic, its rectangle and colour.
    struct HoverBox {
        Uuid id;
        Uuid branchId;
        bool isSubtopic = false;
        CanvasRect rect;
        RgbaColor color;
        double scale = 1;  // the badge's size factor
    };
    std::optional<HoverBox> hoverBox() const;

    MindmapCanvasState& state_;
    Gtk::Widget& host_;
    SettingsManager* settings_;
    std::unique_ptr<NodeTreeActions> actions_;
    std::unique_ptr<NodeTreeRenderer> renderer_;
    std::unique_ptr<TileImageLoader> images_;
    Gtk::PopoverMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions_;
    std::vector<NodeMenuItem> menuItems_;
    std::vector<std::string> lastMenuTitles_;
    std::vector<std::pair<std::string, std::string>> actionByTitle_;
    Point lastMenuPoint_;
    bool askingRemoval_ = false;
    bool askingPrune_ = false;
    std::vector<sigc::connection> idles_;
    std::optional<Uuid> hovered_;
    std::unordered_map<Uuid, CanvasRect> cards_;  // site-node cards of the last frame (node space)
    std::optional<Uuid> hoveredBox_;
    bool showsBadgeTip_ = false;
    double badgeShownAt_ = 0;  // scheduler time the hovered box's badge appeared
    static constexpr double kBadgeFadeSeconds = 0.12;
    std::vector<HoverBox> boxes_;  // topic and subtopic boxes of the last frame
    SoundRippleClock ripples_;
    guint rippleTick_ = 0;
    platform::ObserverToken audioChanges_;
    sigc::connection graphChanges_;
    std::vector<std::pair<std::string, std::unique_ptr<Gtk::Widget>>> customChildren_;
};

}  // namespace views
}  // namespace ombrel
