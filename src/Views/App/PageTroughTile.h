#pragma once

#include "App/PageTroughModel.h"
#include "Platform/RgbaColor.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {
class SiteFaviconView;
namespace views {
class TileImageLoader;
}
}  // namespace ombrel

namespace ombrel::app {

/// One tile of the trough: a pinned page of the site node on show (its picture, its
/// title, its pin button and menu) or a recent page of another site node of the topic
/// (its picture with the site's icon, its title and host on the topic's colour). A
/// click opens the page; the tile can be dragged out as a page. Its picture comes from
/// the thumbnail cache through the trough's image loader, never from the network; the
/// tile asks again when the loader says pictures are ready (`refreshImage`).
class PageTroughTile final : public Gtk::Button {
public:
    /// How a pinned tile looks and what it offers.
    struct Pinned {
        bool isActivePage = false;  ///< the page on screen: drawn pressed in
        bool isLive = false;        ///< its own web view still shows it
        bool isPendingPin = false;
        bool isPlayingAudio = false;
        bool isLoadOnStartup = false;
        bool canLoad = false;        ///< "Load Page" is offered
        bool canUnpinOthers = false; ///< two pins or more
        bool canToggleStartup = false;
        bool operator==(const Pinned&) const = default;
    };
    /// A pinned tile.
    PageTroughTile(const trough::Item& item, const Pinned& look, views::TileImageLoader& images);
    /// A recent tile, on the topic's colour.
    PageTroughTile(const trough::Item& item, const RgbaColor& topicColor, views::TileImageLoader& images);
    ~PageTroughTile() override;

    /// The tile's page and what it shows of it.
    const trough::Item& item() const { return item_; }
    const Uuid& pageId() const { return item_.pageId; }
    bool isPinnedTile() const { return pinned_.has_value(); }
    /// A pin still loading: a click on it does nothing.
    bool isPendingPin() const { return pinned_ && pinned_->isPendingPin; }
    /// The spinning hourglass over the top-trailing corner of a pending pin (shown on
    /// the tile only while it is one).
    const Gtk::Image& pendingBadge() const { return pending_; }
    /// The tile's pin button (pinned tiles).
    Gtk::Button& pinButton() { return pin_; }
    /// Looks the picture up again (the loader has new ones).
    void refreshImage();
    /// The bar that marks a drop before the tile, or after it.
    void setDropMark(bool before, bool after);

    std::function<void()> onTogglePin;
    std::function<void()> onUnpinOthers;
    std::function<void()> onLoadPage;
    std::function<void()> onToggleLoadOnStartup;
    /// A secondary click at (x, y) of the tile: the owner shows `menuModel` with `actions`
    /// (as "tile.*") there.
    std::function<void(PageTroughTile&, double x, double y)> onContextMenu;
    const Glib::RefPtr<Gio::SimpleActionGroup>& actions() const { return actions_; }
    const Glib::RefPtr<Gio::Menu>& menuModel() const { return menuModel_; }

private:
    void build(int imageHeight);
    void installMenu();

    trough::Item item_;
    std::optional<Pinned> pinned_;
    views::TileImageLoader& images_;
    Gtk::Overlay overlay_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Overlay imageArea_;
    Gtk::Picture picture_;
    Gtk::Image placeholderIcon_;
    std::unique_ptr<SiteFaviconView> placeholderFavicon_;
    std::unique_ptr<SiteFaviconView> badgeFavicon_;
    Gtk::Box badge_;
    Gtk::Box text_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label title_;
    Gtk::Label host_;
    Gtk::Button pin_;
    Gtk::Image pending_;
    Gtk::Image speaker_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::Menu> menuModel_;
    std::uint64_t shownSerial_ = 0;
};

}  // namespace ombrel::app
