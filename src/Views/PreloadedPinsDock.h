#pragma once

#include "Platform/LifetimeGuard.h"
#include "App/MapDragPayloads.h"
#include "App/Startup/PreloadedPinsDockModel.h"
#include "Views/Chrome/HoverTooltip.h"

#include <gdkmm/drop.h>
#include <gtkmm/button.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The startup dock at the top of the sidebar: a tile for each page of the current map
/// that loads when the program starts, wrapped into rows, then a drop-zone tile. A click
/// on a tile opens its page, its close mark takes it out of the startup set, and a click
/// on the drop-zone tile adds the page on screen. Tiles are dragged to reorder them; a
/// page or a site node dragged from elsewhere in the window is dropped on the dock to add
/// it at the place under the pointer (on the drop-zone tile: at its sorted place). The
/// dock changes nothing itself: every effect goes through a callback. Main thread only.
class PreloadedPinsDock final : public Gtk::Widget {
public:
    PreloadedPinsDock();
    ~PreloadedPinsDock() override;

    /// Shows the tiles (rebuilt only when the pages or their live state changed).
    void show(const std::vector<pins_dock::Entry>& entries,
              const std::function<bool(const pins_dock::Entry&)>& isLive);

    /// The ids are handed by value: what these do rebuilds the tiles, the one clicked
    /// included.
    std::function<void(Uuid pageId)> onOpen;
    std::function<void(Uuid pageId, Uuid siteNodeId)> onDisable;
    std::function<void()> onFlagCurrentPage;
    /// A page not on the dock was dropped; the slot is none on the drop-zone tile.
    std::function<void(Uuid pageId, Uuid siteNodeId, std::optional<long long> slot)> onDropPage;
    /// A site node was dropped (its page on screen joins the dock); the slot as above.
    std::function<void(Uuid siteNodeId, std::optional<long long> slot)> onDropSiteNode;
    /// A tile was dropped at a new place: the dock's complete new order.
    std::function<void(const std::vector<Uuid>& order)> onReorder;

    /// For tests: the tiles shown, their live dots, and the buttons a user clicks.
    std::size_t tileCount() const { return tiles_.size(); }
    bool tileIsLive(std::size_t index) const;
    Gtk::Button& tileButton(std::size_t index);
    Gtk::Button& tileCloseButton(std::size_t index);
    Gtk::Button& dropZoneButton() { return dropZone_; }
    double tileWidth() const { return tileWidth_; }
    /// The insertion slot shown while a drag hovers a tile, and whether a drag hovers
    /// the drop-zone tile.
    std::optional<long long> dropSlot() const { return dropSlot_; }
    bool dropZoneTargeted() const { return dropZoneTargeted_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct Tile;
    struct Shown {
        Uuid pageId;
        Uuid siteNodeId;
        std::string title;
        std::string url;
        bool live = false;
        bool operator==(const Shown&) const = default;
    };
    /// Shows the tiles with their live state worked out.
    void showLive(const std::vector<pins_dock::Entry>& entries, const std::vector<bool>& live);
    void rebuild(const std::vector<pins_dock::Entry>& entries, const std::vector<bool>& live);
    void applyTileWidth(double width);
    std::vector<Gtk::Widget*> children() const;
    std::vector<Size> childSizes() const;
    pins_dock::TileLayout arrangeFor(double width) const;
    void installDropTarget();
    /// The spot under a point of the dock's own coordinates.
    pins_dock::DropSpot spotAt(double x, double y) const;
    /// The first of the dock's kinds the drag offers, or none.
    std::optional<drag::Kind> offeredKind(const Glib::RefPtr<Gdk::Drop>& drop) const;
    Gdk::DragAction hover(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y);
    bool dropped(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y);
    void setFeedback(std::optional<long long> slot, bool zone);
    /// Whether the payload is one the dock takes (a well-formed page or site node).
    bool takesDrop(drag::Kind kind, const std::string& payload) const;
    void handleDrop(drag::Kind kind, const std::string& payload, const pins_dock::DropSpot& spot);
    void dragEnded();

    std::vector<std::unique_ptr<Tile>> tiles_;
    std::vector<Shown> shown_;
    Gtk::Button dropZone_;
    std::unique_ptr<HoverTooltip> dropZoneTooltip_;
    double tileWidth_ = pins_dock::kMinTileWidth;
    sigc::connection widthUpdate_;
    Glib::RefPtr<Gtk::DropTargetAsync> drop_;
    /// A tile of the dock is being dragged: the tiles are not rebuilt until it ends.
    bool dragging_ = false;
    struct Deferred {
        std::vector<pins_dock::Entry> entries;
        std::vector<bool> live;
    };
    std::optional<Deferred> deferred_;
    std::optional<long long> dropSlot_;
    bool dropZoneTargeted_ = false;
    // Where the last allocation put the tiles and the drop-zone tile (tile-area points).
    pins_dock::TileLayout allocated_;
    std::vector<Size> allocatedSizes_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
