#pragma once

#include "Models/Layouts/FlowLayout.h"
#include "ViewModels/PreloadedPinsDockModel.h"
#include "Views/Chrome/HoverTooltip.h"

#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

/// The startup dock at the top of the sidebar: a tile for each page of the current map
/// that loads when the program starts, wrapped into rows, then a drop-zone tile. A click
/// on a tile opens its page, its close mark takes it out of the startup set, and a click
/// on the drop-zone tile adds the page on screen. The dock changes nothing itself: every
/// effect goes through a callback. Main thread only.
class PreloadedPinsDock final : public Gtk::Widget {
public:
    PreloadedPinsDock();
    ~PreloadedPinsDock() override;

    /// Shows the tiles (rebuilt only when the pages or their live state changed).
    void show(const std::vector<pins_dock::Entry>& entries, const std::function<bool(const Page&)>& isLive);

    std::function<void(const Uuid& pageId)> onOpen;
    std::function<void(const Uuid& pageId, const Uuid& siteNodeId)> onDisable;
    std::function<void()> onFlagCurrentPage;

    /// For tests: the tiles shown, their live dots, and the buttons a user clicks.
    std::size_t tileCount() const { return tiles_.size(); }
    bool tileIsLive(std::size_t index) const;
    Gtk::Button& tileButton(std::size_t index);
    Gtk::Button& tileCloseButton(std::size_t index);
    Gtk::Button& dropZoneButton() { return dropZone_; }
    double tileWidth() const { return tileWidth_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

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
    void rebuild(const std::vector<pins_dock::Entry>& entries, const std::vector<bool>& live);
    void applyTileWidth(double width);
    std::vector<Gtk::Widget*> children() const;
    std::vector<flow_layout::ItemSize> childSizes() const;
    flow_layout::Arrangement arrangeFor(double width) const;

    std::vector<std::unique_ptr<Tile>> tiles_;
    std::vector<Shown> shown_;
    Gtk::Button dropZone_;
    std::unique_ptr<HoverTooltip> dropZoneTooltip_;
    double tileWidth_ = pins_dock::kMinTileWidth;
    sigc::connection widthUpdate_;
};

}  // namespace ombrel
