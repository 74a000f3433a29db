/*
 * Shows a site header over a paged column of tiles, pins first and recent pages after them. show()
 * updates the header, compares the new items with those on show and, if something differs, has
 * render() throw away the tiles and build the slice that trough::window() fits into the measured
 * height. A resize, a chevron press or a new topic colour also ends in render(), so pointers to
 * tiles are valid only until the next one. Dropping one pin on another merely reports a new order
 * through onReorderPins; the tiles follow when the owner calls show() again.
 */
#include "Views/App/PageTroughColumn.h"

#include "Views/AfterClick.h"
#include "Views/AccessibleName.h"

#include "App/Chrome/SymbolIcons.h"
#include "App/MapDragPayloads.h"
#include "Views/Chrome/SiteFaviconView.h"
#include "Views/DropPayload.h"
#include "Views/Nodes/TileImageLoader.h"
#include "Views/ViewStyle.h"

#include <gdkmm/contentformatsbuilder.h>
#include <gdkmm/contentprovider.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widgetpaintable.h>

namespace ombrel::app {

namespace {

// The bands over the pins and the recent pages: small enough that "Recent In Topic"
// fits the trough's width, on a light grey strip; 10 points below what stands above.
constexpr const char* kTroughBandCss = R"(
.ombrel-trough-band { font-size: 9px; font-weight: 600; padding: 4px 0; margin-top: 10px;
  background-color: alpha(black, 0.06); }
.ombrel-trough-band.flush { margin-top: 0; }
)";

}  // namespace

PageTroughColumn::PageTroughColumn() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    views::installStyleSheet(kTroughBandCss);
    add_css_class("ombrel-trough");
    set_size_request(kWidth, -1);
    set_hexpand(false);
    images_ = std::make_unique<views::TileImageLoader>(PagePictures::ofSharedStore());
    // Pictures 94 by 55 points, sharp on a screen of scale 2.
    images_->setTargetSize({188, 110});
    images_->onReady = [this] {
        for (auto* tile : tiles_) tile->refreshImage();
    };

    // The header: the site's icon over its host.
    headerLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    headerLabel_.set_max_width_chars(12);
    headerLabel_.add_css_class("caption");
    headerLabel_.add_css_class("dim-label");
    headerIcon_.set_pixel_size(24);
    headerIcon_.add_css_class("dim-label");
    headerFavicon_ = std::make_unique<SiteFaviconView>(24, 24);
    headerFavicon_->set_size_request(32, 32);
    headerContent_.set_halign(Gtk::Align::CENTER);
    headerContent_.append(headerIcon_);
    headerContent_.append(*headerFavicon_);
    headerContent_.append(headerLabel_);
    header_.set_child(headerContent_);
    header_.add_css_class("flat");
    header_.set_tooltip_text("Go to the site's front page");
    header_.signal_clicked().connect([this] {
        if (onNavigateToRoot) onNavigateToRoot();
    });
    header_.set_cursor("pointer");
    // The header's menu: the site's link.
    auto actions = Gio::SimpleActionGroup::create();
    // The pairs hold pointers to the callback members, not copies. The owner assigns the callbacks
    // after construction, so a copy taken here would stay empty; the pointer is followed when the
    // menu item is activated.
    for (const auto& action : {std::pair{"copy-link", &onCopyLink}, std::pair{"edit-link", &onEditLink},
                               std::pair{"all-pages", &onShowAllPages}})
        actions->add_action(action.first, [callback = action.second] {
            if (*callback) (*callback)();
        });
    insert_action_group("trough", actions);
    auto model = Gio::Menu::create();
    model->append("Copy Link", "trough.copy-link");
    model->append("Edit Link", "trough.edit-link");
    model->append("All Pages…", "trough.all-pages");
    menu_ = std::make_unique<Gtk::PopoverMenu>(model);
    menu_->set_parent(header_);
    menu_->set_has_arrow(false);
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(3);
    secondary->signal_pressed().connect([this](int, double, double) { menu_->popup(); });
    header_.add_controller(secondary);
    header_.set_margin(4);

    // Its pin button, in the top-right corner: shown on hover, and always for a pin.
    headerPin_.add_css_class("flat");
    headerPin_.add_css_class("circular");
    headerPin_.set_icon_name(chrome::iconNameForSymbol("pin"));
    headerPin_.set_halign(Gtk::Align::END);
    headerPin_.set_valign(Gtk::Align::START);
    headerPin_.signal_clicked().connect([this] {
        if (onToggleHeaderPin) onToggleHeaderPin();
    });
    headerOverlay_.set_child(header_);
    headerOverlay_.add_overlay(headerPin_);
    // Hover is followed on the overlay rather than on header_, so the pointer can move onto the
    // pin without the pin vanishing.
    headerHover_ = views::followHover(headerOverlay_, [this](bool hovered) {
        headerHovered_ = hovered;
        updateHeaderPin();
    });
    append(headerOverlay_);
    // One menu for every tile, filled with the tile's items when it opens.
    tileMenu_.set_parent(*this);
    tileMenu_.set_has_arrow(false);

    // The tiles hang from the top of the room under the header; that room's height,
    // which the window of tiles follows, is measured by an empty area filling it.
    pages_.set_margin_start(8);
    pages_.set_margin_end(8);
    pages_.set_valign(Gtk::Align::START);
    room_.set_vexpand(true);
    room_.signal_resize().connect([this](int, int height) {
        if (height == renderedHeight_) return;
        // The tiles change after this allocation, not inside it.
        Glib::signal_idle().connect_once([this, alive = alive_.token()] {
            // The column may be gone by the time the idle call runs, hence the token. The height
            // is compared again because several resizes can queue several calls: the first one
            // renders and records the height, and the rest find nothing to do. renderedHeight_
            // starts at -1, so the first real allocation leads to a render.
            if (!alive.expired() && roomHeight() != renderedHeight_) render();
        });
    });
    // GtkOverlay takes its size from its main child and, by default, not from the children laid
    // over it. The tiles therefore cannot stretch the area whose height decides how many of them
    // fit.
    body_.set_child(room_);
    body_.add_overlay(pages_);
    body_.set_vexpand(true);
    append(body_);
    renderHeader(std::nullopt, false);
}

PageTroughColumn::~PageTroughColumn() {
    headerOverlay_.remove_controller(headerHover_);
    // The tiles go before the loader they ask for pictures.
    views::removeChildren(pages_);
    tiles_.clear();
    tileIndex_.clear();
    images_->onReady = nullptr;
    // Popovers attached with set_parent() are not removed by a container, so they must be
    // unparented before their parents are destroyed.
    tileMenu_.unparent();
    menu_->unparent();
}

// Inserting a group under the same prefix replaces the previous tile's group, so the shared menu
// acts on the tile it was opened for. The click comes in the tile's coordinates but the popover
// hangs from the column: a click at (10, 20) in a tile placed at (8, 120) has to point to (18,
// 140).
void PageTroughColumn::showTileMenu(PageTroughTile& tile, double x, double y) {
    insert_action_group("tile", tile.actions());
    tileMenu_.set_menu_model(tile.menuModel());
    double cx = x, cy = y;
    tile.translate_coordinates(*this, x, y, cx, cy);
    tileMenu_.set_pointing_to(Gdk::Rectangle(static_cast<int>(cx), static_cast<int>(cy), 1, 1));
    tileMenu_.popup();
}

// Without a node the header is drawn for a blank address and cannot be pressed; while probing it
// cannot be pressed either. headerUrl_ must be set before updateHeaderPin(), which hides the pin
// when there is no address.
void PageTroughColumn::renderHeader(const std::optional<trough::Site>& node, bool probing) {
    const Url url = node ? node->url : *Url::parse("about:blank");
    const auto icon = trough::headerIcon(url, probing);
    headerFavicon_->set_visible(icon == trough::HeaderIcon::favicon);
    headerIcon_.set_visible(icon != trough::HeaderIcon::favicon);
    switch (icon) {
        case trough::HeaderIcon::favicon: headerFavicon_->setHost(SiteIcons::siteKey(url)); break;
        case trough::HeaderIcon::hourglass: headerIcon_.set_from_icon_name(chrome::iconNameForSymbol("hourglass")); break;
        case trough::HeaderIcon::globe: headerIcon_.set_from_icon_name(chrome::iconNameForSymbol("globe")); break;
        case trough::HeaderIcon::document: headerIcon_.set_from_icon_name(chrome::iconNameForSymbol("doc")); break;
    }
    const auto label = trough::headerLabel(url, probing || !node);
    headerLabel_.set_text(label.value_or(""));
    headerLabel_.set_visible(label.has_value());
    views::accessible::setName(header_, label ? "Front page of " + *label : "The site's front page");
    header_.set_sensitive(!probing && node.has_value());
    headerUrl_ = node ? std::optional<Url>(url) : std::nullopt;
    updateHeaderPin();
}

void PageTroughColumn::setHeaderPinned(bool pinned) {
    if (pinned == headerPinned_) return;
    headerPinned_ = pinned;
    updateHeaderPin();
}

// Works out the pin's whole look from the current state, so whatever changes one of these inputs
// has to call it. Opacity alone would leave an invisible button that still takes clicks; switching
// off targeting lets a click in that corner reach the header below. A pinned page shows the pin
// without hover, but not while probing.
void PageTroughColumn::updateHeaderPin() {
    const bool shown = onToggleHeaderPin && !probing_ && headerUrl_ && (headerHovered_ || headerPinned_);
    headerPin_.set_opacity(shown ? 1.0 : 0.0);
    headerPin_.set_can_target(shown);
    headerPin_.set_icon_name(chrome::iconNameForSymbol(headerPinned_ ? "pin.fill" : "pin"));
    if (headerPinned_) headerPin_.add_css_class("accent");
    else headerPin_.remove_css_class("accent");
    headerPin_.set_tooltip_text(headerPinned_ ? "Unpin page" : "Pin page");
    views::accessible::setName(headerPin_, headerPinned_ ? "Unpin page" : "Pin page");
}

// Recent tiles take the colour in their constructor, so a new colour means building them again.
void PageTroughColumn::setTopicColor(const RgbaColor& color) {
    if (color == topicColor_) return;
    topicColor_ = color;
    render();
}

void PageTroughColumn::show(const std::optional<trough::Site>& node, const std::vector<trough::Item>& items,
                            const std::optional<Uuid>& activePageId, bool probing) {
    // Set before renderHeader(), because the pin's visibility is worked out there from probing_.
    probing_ = probing;
    renderHeader(node, probing);
    std::vector<PageTroughTile::Pinned> looks;
    for (const auto& item : items) {
        if (item.kind != trough::Item::Kind::pinned) continue;
        PageTroughTile::Pinned look;
        if (pinnedLook && item.page) look = pinnedLook(*item.page);
        else look.isActivePage = activePageId == item.pageId;
        // One look is stored per pin, in pin order. render() reads looks_ by the index into
        // items_, which matches only as long as the pins come first in the list.
        looks.push_back(look);
    }
    const auto shape = [](const std::vector<trough::Item>& list) {
        std::vector<std::pair<Uuid, std::string>> out;
        for (const auto& item : list) out.emplace_back(item.pageId, item.title);
        return out;
    };
    const bool sameNode = (node ? std::optional<Uuid>(node->id) : std::nullopt) ==
                          (site_ ? std::optional<Uuid>(site_->id) : std::nullopt);
    // Skipping the render keeps the tiles alive under a pointer or a drag when nothing has
    // changed. The last test catches a change of probing: pages_ is hidden exactly while probing
    // was last rendered, so with the tiles visible and probing now true, the two sides differ and
    // render() runs.
    if (sameNode && shape(items) == shape(items_) && looks == looks_ && activePageId == activePageId_ &&
        renderedHeight_ == roomHeight() && !pages_.get_visible() == probing)
        return;
    site_ = node;
    items_ = items;
    looks_ = std::move(looks);
    activePageId_ = activePageId;
    render();
}

void PageTroughColumn::pageDown() {
    // The next page starts right after the last tile on show: a window of 5 tiles starting at 0
    // moves the offset to 5.
    const auto w = trough::window(items_, roomHeight(), scrollOffset_);
    scrollOffset_ = w.start + w.count;
    render();
}

void PageTroughColumn::pageUp() {
    const auto w = trough::window(items_, roomHeight(), scrollOffset_);
    // The offset is unsigned, so it must not be taken below zero. With a page size of 5, a start
    // of 7 goes back to 2, and a start of 3 goes to 0.
    scrollOffset_ = w.start >= w.pageSize ? w.start - w.pageSize : 0;
    render();
}

std::vector<Uuid> PageTroughColumn::pinIds() const {
    std::vector<Uuid> ids;
    for (const auto& item : items_)
        if (item.kind == trough::Item::Kind::pinned) ids.push_back(item.pageId);
    return ids;
}

void PageTroughColumn::setDropSlot(std::optional<std::size_t> slot) {
    if (slot == dropSlot_) return;
    dropSlot_ = slot;
    // The mark above the pin at the slot, or below the last pin for the slot after it.
    const std::size_t pins = pinIds().size();
    // With three pins, slot 1 marks the top of the pin at index 1. Slot 3 has no pin of its own,
    // so the pin at index 2 is marked below instead. An empty slot clears the marks on the tiles.
    for (const auto& [tile, index] : tileIndex_)
        tile->setDropMark(slot && *slot == index, slot && *slot == pins && index + 1 == pins);
}

void PageTroughColumn::addDragSource(PageTroughTile& tile, const Uuid& siteNodeId) {
    auto drag = views::pageDragSource(tile.pageId(), siteNodeId);
    // The handler holds a raw pointer to its own drag source, since a counted one would keep the
    // source alive through its own signal. The source belongs to the tile, so both are valid while
    // it runs. The tile itself is the drag icon, held at its centre.
    drag->signal_drag_begin().connect([d = drag.get(), &tile](const Glib::RefPtr<Gdk::Drag>&) {
        d->set_icon(Gtk::WidgetPaintable::create(tile), tile.get_width() / 2, tile.get_height() / 2);
    });
    tile.add_controller(drag);
}

void PageTroughColumn::addPinnedTile(PageTroughTile& tile, std::size_t index, const Uuid& siteNodeId) {
    tileIndex_[&tile] = index;
    auto builder = Gdk::ContentFormatsBuilder::create();
    builder->add_mime_type(drag::contentType(drag::Kind::page));
    auto drop = Gtk::DropTargetAsync::create(builder->to_formats(), Gdk::DragAction::MOVE);
    // `index` is copied into the handlers and stays correct because a changed pin order goes
    // through render(), which makes new tiles with new drop targets.
    const auto hover = [this, index](double y) {
        setDropSlot(trough::slotUnderPointer(index, y, trough::kPinnedTileHeight));
        return Gdk::DragAction::MOVE;
    };
    drop->signal_drag_enter().connect([hover](const Glib::RefPtr<Gdk::Drop>&, double, double y) { return hover(y); },
                                      false);
    drop->signal_drag_motion().connect([hover](const Glib::RefPtr<Gdk::Drop>&, double, double y) { return hover(y); },
                                       false);
    drop->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { setDropSlot(std::nullopt); });
    // Returning true promises GTK that finish() will be called later, once the payload has been
    // read. If no slot is marked at the drop, the page goes after this pin: dropped on index 2, it
    // takes slot 3.
    drop->signal_drop().connect(
        [this, index, siteNodeId](const Glib::RefPtr<Gdk::Drop>& d, double, double) {
            // The slot and the pins as they are at the drop; the payload arrives later.
            const std::size_t slot = dropSlot_.value_or(index + 1);
            const std::vector<Uuid> pins = pinIds();
            setDropSlot(std::nullopt);
            views::readDropPayload(
                d, drag::contentType(drag::Kind::page),
                [alive = alive_.token(), this, d, slot, pins, siteNodeId](std::optional<std::string> text) {
                    std::optional<std::pair<Uuid, Uuid>> dropped;
                    if (text)
                        if (const auto payload = drag::decode(drag::Kind::page, *text))
                            dropped = std::make_pair(payload->id, payload->holderId);
                    const auto order = trough::pinOrderAfterDrop(dropped, siteNodeId, pins, slot);
                    // A payload we cannot read, or a page that is not one of these pins, is refused.
                    d->finish(order ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
                    // The drop is finished above, before this check, because it has to be answered
                    // even if the column went away during the read. From here on members are used,
                    // so the column must still exist.
                    if (alive.expired()) return;
                    setDropSlot(std::nullopt);
                    if (order && onReorderPins) onReorderPins(*order);
                });
            return true;
        },
        false);
    tile.add_controller(drop);
}

// Rebuilds everything under the header. Removing the children destroys the managed tiles, so the
// lists of raw pointers are emptied right after, before anything can use them. dropSlot_ is reset
// directly, since the marks went with the tiles. The height is recorded even while probing, when
// the column stays empty, so that show() and the resize handler can tell whether it has changed
// since.
void PageTroughColumn::render() {
    renderedHeight_ = roomHeight();
    views::removeChildren(pages_);
    pageButtons_.clear();
    tiles_.clear();
    tileIndex_.clear();
    shownTexts_.clear();
    dropSlot_.reset();
    pages_.set_visible(!probing_);
    if (probing_) return;
    const double available = roomHeight();
    const auto w = trough::window(items_, available, scrollOffset_);
    const auto text = [this](const std::string& s, const char* css) {
        auto* label = Gtk::make_managed<Gtk::Label>(s);
        label->add_css_class(css);
        label->add_css_class("dim-label");
        pages_.append(*label);
        shownTexts_.push_back(s);
        return label;
    };
    const auto band = [&text](const std::string& s, bool flushTop) {
        auto* label = text(s, "ombrel-trough-band");
        if (flushTop) label->add_css_class("flush");
    };
    const auto chevron = [this](const char* icon, const char* name, std::function<void()> press) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_icon_name(icon);
        views::accessible::setName(*button, icon == std::string("go-up-symbolic") ? "Earlier pages" : "Later pages");
        button->add_css_class("flat");
        // The press renders the trough again and so destroys this very button; running it after
        // the click lets the button finish its own signal first.
        button->signal_clicked().connect([press] { views::afterClick(press); });
        pages_.append(*button);
        shownTexts_.push_back(name);
    };
    if (w.upChevron()) chevron("go-up-symbolic", "chevron.up", [this] { pageUp(); });
    const std::size_t pins = pinIds().size();
    // The empty state belongs to the top of the list, so it is left out once the trough has been
    // paged down.
    const bool emptyPins = pins == 0 && w.start == 0;
    if (emptyPins) {
        band("Pinned Pages", true);
        text("No pins yet", "caption");
    }
    const Uuid siteNodeId = site_ ? site_->id : Uuid();
    bool pinnedBand = false, recentBand = false;
    for (std::size_t i = w.start; i < w.start + w.count && i < items_.size(); ++i) {
        const auto& item = items_[i];
        const bool pinned = item.kind == trough::Item::Kind::pinned;
        // A band is added before the first tile of its kind in the window, not in the whole list.
        // Paged down to a start of 3 among five pins, the trough shows "Pinned Pages" again, now
        // with its top margin because it is no longer at the very top.
        if (pinned && !pinnedBand) {
            pinnedBand = true;
            band("Pinned Pages", w.start == 0);
        }
        if (!pinned && !recentBand) {
            recentBand = true;
            band("Recent In Topic", emptyPins);
        }
        PageTroughTile* tile = nullptr;
        if (pinned) {
            PageTroughTile::Pinned look = i < looks_.size() ? looks_[i] : PageTroughTile::Pinned{};
            // "Unpin others" needs a second pin to act on, and the load and startup actions are
            // offered only if the owner has set a handler for them.
            look.canUnpinOthers = pins >= 2;
            look.canLoad = look.canLoad && static_cast<bool>(onLoadPinnedPage);
            look.canToggleStartup = static_cast<bool>(onToggleLoadOnStartup);
            tile = Gtk::make_managed<PageTroughTile>(item, look, *images_);
            const auto page = item.page;
            tile->onTogglePin = [this, id = item.pageId] {
                if (onTogglePin) onTogglePin(id);
            };
            tile->onUnpinOthers = [this, id = item.pageId] {
                if (onUnpinOthers) onUnpinOthers(id);
            };
            tile->onLoadPage = [this, page] {
                if (onLoadPinnedPage && page) onLoadPinnedPage(*page);
            };
            tile->onToggleLoadOnStartup = [this, page] {
                if (onToggleLoadOnStartup && page) onToggleLoadOnStartup(*page);
            };
            addPinnedTile(*tile, i, siteNodeId);
            addDragSource(*tile, siteNodeId);
        } else {
            // Recent tiles can be dragged but get no drop target, and they carry the id of their
            // own site node rather than that of the column's.
            tile = Gtk::make_managed<PageTroughTile>(item, topicColor_, *images_);
            addDragSource(*tile, item.siteNodeId.value_or(Uuid()));
        }
        const auto page = item.page;
        const auto site = item.site;
        tile->signal_clicked().connect([this, tile, page, site] {
            if (tile->isPendingPin() || !page) return;
            // A page that came with a site goes to onSelectRecentPage alone: if that callback is
            // not set, the click does nothing and does not fall back to onSelectPage. A pending
            // pin, or an item without a page record, has nothing to open.
            if (site) {
                if (onSelectRecentPage) onSelectRecentPage(*page, *site);
            } else if (onSelectPage) {
                onSelectPage(*page);
            }
        });
        tile->onContextMenu = [this](PageTroughTile& t, double x, double y) { showTileMenu(t, x, y); };
        pages_.append(*tile);
        pageButtons_.push_back(tile);
        tiles_.push_back(tile);
    }
    if (w.downChevron(items_.size())) chevron("go-down-symbolic", "chevron.down", [this] { pageDown(); });
}

}  // namespace ombrel::app
