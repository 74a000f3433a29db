#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "App/Canvas/MindmapCanvasState.h"
#include "Views/CanvasPickerView.h"

namespace ombrel {

class MindmapCanvasModel;
class MindmapGraph;
class PersistentPositionStore;
class SettingsManager;
namespace views {
class MindmapAccessibleLayer;
class MindmapNodeLayer;
}

/// The map pane: one widget that draws the current map with GtkSnapshot (topic boxes,
/// subtopic boxes, site-node cards and their connectors, the Begin button with its
/// ripples) over a dimpled background, with the reset and zoom controls in the
/// bottom-trailing corner and the map menu on a secondary click. Drag pans, pinch and
/// the wheel zoom. Everything it decides lives in `MindmapCanvasModel` and its state; the widget
/// feeds events in and draws what the state's geometry pass says. It ticks on the
/// frame clock only while something moves. Main thread only.
class MindmapCanvas : public Gtk::Overlay {
public:
    /// `settings` may be null (defaults are used); `store` is the persistent position
    /// cache (null: none).
    MindmapCanvas(MindmapGraph& graph, SettingsManager* settings, PersistentPositionStore* store);
    ~MindmapCanvas() override;

    MindmapCanvasState& state() { return *state_; }
    /// Draws the dots of the paper's cells in the rows and columns given (a cell is 8
    /// points; odd rows are offset by half a cell; a cell's dots reach 3 points either
    /// way from its corner), in points from the paper's top-left corner.
    static void drawPaperDots(cairo_t* cr, int firstRow, int lastRow, int firstColumn, int lastColumn);
    /// Where the last frame drew a node (widget coordinates), if it did.
    std::optional<CanvasRect> drawnRect(const Uuid& id) const;
    /// Where the last frame drew one of its items (widget coordinates).
    CanvasRect drawnRect(const CanvasNodeItem& item) const;
    /// What the last frame drew.
    const CanvasFrame& lastFrame() const { return lastFrame_; }
    /// The last frame's Begin button (widget coordinates).
    CanvasRect beginRect() const;
    /// What the last frame's Begin button showed (`MindmapCanvasState::beginLabel`: "⌛"
    /// while a search's probe runs), or nothing (its clock, with a past date on view).
    const std::string& shownBeginLabel() const { return shownBeginLabel_; }
    /// Whether the last frame drew the Begin button's rings running inward (a search's
    /// probe under way).
    bool drewInwardRings() const { return drewInwardRings_; }
    /// Opens the map menu at a point (widget coordinates).
    void openMenuAt(Point at);
    /// Opens a menu at a point (widget coordinates); its items act when chosen.
    void openMenu(const CanvasMenu& menu, Point at);
    CanvasPickerView& pickerView() { return picker_; }
    Gtk::Button& resetButton() { return reset_; }
    Gtk::Button& zoomInButton() { return zoomIn_; }
    Gtk::Button& zoomOutButton() { return zoomOut_; }
    Gtk::PopoverMenu& menu() { return menu_; }
    /// The topic trees, cards and their menus drawn in this canvas.
    views::MindmapNodeLayer& nodes() { return *nodes_; }
    /// The map's nodes on screen for the keyboard and a screen reader.
    views::MindmapAccessibleLayer& accessibleNodes() { return *accessible_; }

    /// What the frames drawn so far cost on the main thread (the frame benchmark and
    /// tests read it): the last frame's snapshot (geometry pass and drawing into the
    /// snapshot) and its geometry pass alone.
    struct FrameStatistics {
        std::uint64_t framesDrawn = 0;
        std::size_t lastNodesDrawn = 0;
        std::chrono::steady_clock::duration lastSnapshot{};
        std::chrono::steady_clock::duration lastGeometryPass{};
        /// The main thread's processor time in the last snapshot: what it cost, whatever
        /// else the machine ran meanwhile.
        std::chrono::nanoseconds lastSnapshotCpu{};
    };
    const FrameStatistics& frameStatistics() const { return frameStatistics_; }
    /// How many times a layout engine ran for this canvas.
    int layoutEngineRuns() const;
    /// True while a heavy map is being laid out away from the main thread.
    bool isLayingOut() const;

private:
    class Surface;
    using Hit = CanvasFrame::Hit::Kind;

    void onRedrawNeeded();
    void ensureTicking();
    Point toNodeSpace(Point widgetPoint) const;
    void installGestures();
    void installMenu();
    void refreshPicker();

    std::unique_ptr<MindmapCanvasModel> model_;
    /// The model's state.
    MindmapCanvasState* state_ = nullptr;
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<views::MindmapNodeLayer> nodes_;
    CanvasFrame lastFrame_;
    std::string shownBeginLabel_;
    bool drewInwardRings_ = false;
    std::unique_ptr<views::MindmapAccessibleLayer> accessible_;
    FrameStatistics frameStatistics_;
    Gtk::Box controls_{Gtk::Orientation::VERTICAL};
    Gtk::Button reset_;
    Gtk::Button zoomIn_;
    Gtk::Button zoomOut_;
    Gtk::PopoverMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::vector<std::string> menuActions_;
    CanvasMenu openMenu_;
    sigc::connection menuPopup_;
    /// The turn after a drag ends, when its closing click has been handled.
    sigc::connection dragSettled_;
    CanvasPickerView picker_;
    guint tickId_ = 0;
    bool dragging_ = false;
    std::vector<sigc::connection> connections_;
    std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;

    friend class Surface;
};

}  // namespace ombrel
