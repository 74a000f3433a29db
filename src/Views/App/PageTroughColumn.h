#pragma once

#include "Views/App/PageTroughTile.h"
#include "App/PageTroughModel.h"

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>

#include "Platform/LifetimeGuard.h"

#include <functional>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

// SiteFaviconView and TileImageLoader are declared by PageTroughTile.h.
namespace ombrel::app {

/// The narrow column beside the page: the site header (the site's icon and host; a
/// click goes to the site's front page, its pin button pins the page on screen, its
/// menu copies or edits the site's link) over the trough of the site node's pages (a
/// click opens one; pins are reordered by dragging one onto another). While a
/// navigation is still being probed the header says so and the trough makes way.
class PageTroughColumn : public Gtk::Box {
public:
    static constexpr int kWidth = 110;
    PageTroughColumn();
    ~PageTroughColumn() override;

    /// The site node's tiles: its pins, then the recent pages of its topic (`activePageId`:
    /// the page the viewer shows).
    void show(const std::optional<trough::Site>& site, const std::vector<trough::Item>& items,
              const std::optional<Uuid>& activePageId, bool probing);

    std::function<void()> onNavigateToRoot;
    std::function<void()> onCopyLink;
    std::function<void()> onEditLink;
    /// Every live page of the site node in the page picker.
    std::function<void()> onShowAllPages;
    /// The tiles' records (`trough::Item::page`, `site`) are handed on as they came.
    std::function<void(const Page&)> onSelectPage;
    /// A recent page of another site node of the topic.
    std::function<void(const Page&, const SiteNode&)> onSelectRecentPage;
    /// The header's pin button: pins or unpins the page on screen.
    std::function<void()> onToggleHeaderPin;
    /// A pinned tile's pin button and menu. The page's id is handed by value: what these
    /// do redraws the trough, which destroys the tile that asked.
    std::function<void(Uuid pageId)> onTogglePin;
    std::function<void(Uuid pageId)> onUnpinOthers;
    std::function<void(const Page&)> onLoadPinnedPage;
    std::function<void(const Page&)> onToggleLoadOnStartup;
    /// The pins in their new order after a pin was dropped onto the pinned band.
    std::function<void(const std::vector<Uuid>&)> onReorderPins;
    /// How each pinned tile looks (live, pending, playing, …); none: plain pins.
    std::function<PageTroughTile::Pinned(const Page&)> pinnedLook;
    /// Whether the page on screen is pinned (the header's pin button).
    void setHeaderPinned(bool pinned);
    /// The colour of the topic's recent tiles.
    void setTopicColor(const RgbaColor& color);

    /// The tiles on show, in trough order.
    const std::vector<PageTroughTile*>& tiles() const { return tiles_; }
    /// The slot a dragged page would take in the pin order, while one is over a pin.
    std::optional<std::size_t> dropSlot() const { return dropSlot_; }
    Gtk::Button& headerPinButton() { return headerPin_; }
    /// The header's label ("" when it shows none).
    std::string headerText() const { return headerLabel_.get_text(); }

    Gtk::Button& header() { return header_; }
    /// The whole header: the site button and the pin over it.
    Gtk::Widget& headerArea() { return headerOverlay_; }
    /// The page buttons on show, in trough order.
    const std::vector<Gtk::Button*>& pageButtons() const { return pageButtons_; }
    /// The texts of the bands, chevrons and empty state on show, top to bottom.
    std::vector<std::string> shownTexts() const { return shownTexts_; }
    /// The chevrons' presses.
    void pageDown();
    void pageUp();

private:
    Gtk::Overlay headerOverlay_;
    /// Shows the header's pin while the pointer is over the header; taken off the header
    /// as the column goes, since the header may outlive it in the window being closed.
    Glib::RefPtr<Gtk::EventControllerMotion> headerHover_;
    Gtk::Button header_;
    Gtk::Box headerContent_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Image headerIcon_;
    std::unique_ptr<SiteFaviconView> headerFavicon_;
    Gtk::Label headerLabel_;
    Gtk::Button headerPin_;
    bool headerHovered_ = false;
    bool headerPinned_ = false;
    std::optional<Url> headerUrl_;
    void renderHeader(const std::optional<trough::Site>& site, bool probing);
    void updateHeaderPin();
    void render();
    void addPinnedTile(PageTroughTile& tile, std::size_t index, const Uuid& siteNodeId);
    void addDragSource(PageTroughTile& tile, const Uuid& siteNodeId);
    void setDropSlot(std::optional<std::size_t> slot);
    void showTileMenu(PageTroughTile& tile, double x, double y);
    Gtk::PopoverMenu tileMenu_;
    std::vector<Uuid> pinIds() const;

    Gtk::Overlay body_;
    Gtk::DrawingArea room_;
    int roomHeight() const { return room_.get_height(); }
    Gtk::Box pages_{Gtk::Orientation::VERTICAL, 8};
    std::unique_ptr<Gtk::PopoverMenu> menu_;
    std::vector<Gtk::Button*> pageButtons_;
    std::vector<PageTroughTile*> tiles_;
    std::vector<trough::Item> items_;
    std::vector<PageTroughTile::Pinned> looks_;
    std::optional<trough::Site> site_;
    RgbaColor topicColor_{0.5, 0.5, 0.5, 1};
    std::optional<std::size_t> dropSlot_;
    std::unique_ptr<views::TileImageLoader> images_;
    /// The pinned tiles on show and their places in the pin order.
    std::unordered_map<PageTroughTile*, std::size_t> tileIndex_;
    platform::LifetimeGuard alive_;
    std::optional<Uuid> activePageId_;
    bool probing_ = false;
    std::size_t scrollOffset_ = 0;
    int renderedHeight_ = -1;
    std::vector<std::string> shownTexts_;
};

}  // namespace ombrel::app
