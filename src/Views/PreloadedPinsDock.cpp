/*
 * Shows page tiles followed by a drop zone, and turns clicks and drags on them into callbacks; it
 * does not change the pins itself. New entries are compared with shown_ and rebuild the tiles when
 * something differs, or wait in deferred_ while a tile is being dragged. Layout is done by hand:
 * children are measured at tileWidth_, arranged inside the paddings and recorded in allocated_ and
 * allocatedSizes_, which hit testing and the insertion bar read. Changes that would disturb a
 * running layout or drag are put off to an idle turn.
 */
#include "Views/PreloadedPinsDock.h"

#include "Views/AccessibleName.h"

#include "App/Pictures/PagePictures.h"
#include "Views/Chrome/SiteFaviconView.h"
#include "Views/DropPayload.h"
#include "Views/NestedButtons.h"
#include "Views/ViewStyle.h"

#include <gdkmm/contentformatsbuilder.h>
#include <gdkmm/contentprovider.h>
#include <gdkmm/texture.h>
#include <glibmm/bytes.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/snapshot.h>

#include <cmath>

namespace ombrel {

namespace {

// Measuring, allocating, drawing and hit testing each add or subtract these, so positions inside
// the dock are counted from the corner of the tile area.
constexpr int kDockPaddingTop = 16;
constexpr int kDockPaddingSide = 8;
constexpr int kDockPaddingBottom = 8;

constexpr const char* kPinsDockCss = R"(
.pins-dock-tile, .pins-dock-zone { padding: 0; background: none; border: none; box-shadow: none; min-height: 0; }
.pins-dock-preview { background-color: alpha(gray, 0.15); border-radius: 6px; border: 1px solid alpha(currentColor, 0.1); }
.pins-dock-tile:hover .pins-dock-preview { border-color: alpha(currentColor, 0.25); }
.pins-dock-zone-box { border-radius: 6px; border: 1.2px dashed alpha(currentColor, 0.25); }
.pins-dock-zone:hover .pins-dock-zone-box { border-color: alpha(currentColor, 0.45); }
.pins-dock-zone.pins-dock-zone-targeted .pins-dock-zone-box { border-color: #3584e4; color: #3584e4; }
.pins-dock-title { font-size: 10px; font-weight: 500; }
.pins-dock-live { color: #34c759; font-size: 7px; }
.pins-dock-close { padding: 3px; min-width: 0; min-height: 0; background: none; border: none; box-shadow: none;
                   color: white; -gtk-icon-shadow: 0 0 2px alpha(black, 0.55); }
)";

void installPinsDockCss() { views::installStyleSheet(kPinsDockCss); }

// Tries the hero first, then the thumbnail, and returns an empty pointer when neither can be used.
// Bytes that fail to decode move on to the next kind: a broken hero with a good thumbnail gives
// the thumbnail.
Glib::RefPtr<Gdk::Texture> cachedPicture(const Url& url) {
    const auto pictures = PagePictures::ofSharedStore();
    for (const auto kind : {PagePictures::Kind::hero, PagePictures::Kind::thumbnail}) {
        const auto bytes = pictures.picture(kind, url);
        if (!bytes || bytes->empty()) continue;
        try {
            return Gdk::Texture::create_from_bytes(Glib::Bytes::create(bytes->data(), bytes->size()));
        } catch (const Glib::Error&) {
            // An image the cache cannot decode counts as absent.
        }
    }
    return {};
}

}  // namespace

// The widgets of one tile, held as plain members and not managed by GTK. The struct therefore has
// to outlive their use on screen, and the button must be unparented before a Tile is destroyed. Of
// picture and favicon one is set and the other stays null.
struct PreloadedPinsDock::Tile {
    Gtk::Button button;
    Gtk::Box column{Gtk::Orientation::VERTICAL, 3};
    Gtk::Overlay preview;
    Gtk::Box pictureBox;
    Gtk::Button close;
    Gtk::Box titleRow{Gtk::Orientation::HORIZONTAL, 3};
    Gtk::Label dot{"●"};
    Gtk::Label title;
    std::unique_ptr<SiteFaviconView> favicon;
    std::unique_ptr<Gtk::Picture> picture;
    std::unique_ptr<HoverTooltip> closeTooltip;
    bool live = false;
};

bool PreloadedPinsDock::tileIsLive(std::size_t index) const { return tiles_.at(index)->live; }
Gtk::Button& PreloadedPinsDock::tileButton(std::size_t index) { return tiles_.at(index)->button; }
Gtk::Button& PreloadedPinsDock::tileCloseButton(std::size_t index) { return tiles_.at(index)->close; }

PreloadedPinsDock::PreloadedPinsDock() {
    installPinsDockCss();
    set_name("startup-pins-dock");
    set_hexpand(true);
    dropZone_.add_css_class("pins-dock-zone");
    dropZone_.set_has_frame(false);
    auto* zoneColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    auto* zoneBox = Gtk::make_managed<Gtk::Box>();
    zoneBox->add_css_class("pins-dock-zone-box");
    auto* plus = Gtk::make_managed<Gtk::Image>();
    plus->set_from_icon_name("list-add-symbolic");
    plus->set_pixel_size(16);
    plus->set_hexpand(true);
    plus->set_vexpand(true);
    zoneBox->append(*plus);
    zoneBox->set_name("startup-pins-dock-zone-box");
    // An invisible blank caption takes the room of a tile's title row, so the dashed box lines up
    // with the previews.
    auto* caption = Gtk::make_managed<Gtk::Label>(" ");
    caption->add_css_class("pins-dock-title");
    caption->set_opacity(0);
    zoneColumn->append(*zoneBox);
    zoneColumn->append(*caption);
    dropZone_.set_child(*zoneColumn);
    dropZone_.set_tooltip_text("Load this page on startup");
    views::accessible::setName(dropZone_, "Load this page on startup");
    dropZone_.signal_clicked().connect([this] {
        if (onFlagCurrentPage) onFlagCurrentPage();
    });
    dropZone_.set_parent(*this);
    // Has to follow set_child(): the zone's column is found through get_child() and would be
    // skipped without it.
    applyTileWidth(tileWidth_);
    installDropTarget();
}

// Expires the tokens first, so drop and idle callbacks still queued leave this object alone. The
// width update captures `this` without a token and is disconnected instead. Children attached with
// set_parent() or insert_before() have to be unparented by hand before the widget goes.
PreloadedPinsDock::~PreloadedPinsDock() {
    alive_.reset();
    widthUpdate_.disconnect();
    for (auto& tile : tiles_) tile->button.unparent();
    dropZone_.unparent();
}

void PreloadedPinsDock::show(const std::vector<pins_dock::Entry>& entries,
                             const std::function<bool(const pins_dock::Entry&)>& isLive) {
    std::vector<bool> live;
    for (const auto& entry : entries) live.push_back(isLive && isLive(entry));
    showLive(entries, live);
}

// Needs one flag in `live` for each entry, as both are read with the same index. The list built
// here holds what a tile displays or sends, so an unchanged one returns early and keeps the
// existing widgets, with their hover and drag state.
void PreloadedPinsDock::showLive(const std::vector<pins_dock::Entry>& entries, const std::vector<bool>& live) {
    std::vector<Shown> next;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        next.push_back({entry.pageId, entry.siteNodeId, entry.title, entry.url.absoluteString(), live[i]});
    }
    if (next == shown_) return;
    // shown_ is left alone here, so the waiting list is compared with what is really on screen
    // when it is applied. A later differing list replaces an earlier waiting one.
    if (dragging_) {
        // The tile being dragged must outlive its drag: the tiles are rebuilt once it ends.
        deferred_ = Deferred{entries, live};
        return;
    }
    // handleDrop() takes the page order from shown_, so it has to change together with tiles_.
    shown_ = std::move(next);
    rebuild(entries, live);
}

void PreloadedPinsDock::rebuild(const std::vector<pins_dock::Entry>& entries, const std::vector<bool>& live) {
    for (auto& tile : tiles_) tile->button.unparent();
    tiles_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        auto tile = std::make_unique<Tile>();
        tile->live = live[i];
        tile->button.add_css_class("pins-dock-tile");
        tile->button.set_has_frame(false);
        tile->preview.add_css_class("pins-dock-preview");
        tile->preview.set_overflow(Gtk::Overflow::HIDDEN);
        tile->pictureBox.set_hexpand(true);
        tile->pictureBox.set_vexpand(true);
        if (auto texture = cachedPicture(entry.url)) {
            tile->picture = std::make_unique<Gtk::Picture>(texture);
            tile->picture->set_content_fit(Gtk::ContentFit::COVER);
            tile->picture->set_can_shrink(true);
            tile->picture->set_hexpand(true);
            tile->pictureBox.append(*tile->picture);
        } else {
            tile->favicon = std::make_unique<SiteFaviconView>(24, 18);
            tile->favicon->setHost(SiteIcons::siteKey(entry.url));
            tile->favicon->set_halign(Gtk::Align::CENTER);
            tile->favicon->set_valign(Gtk::Align::CENTER);
            tile->favicon->set_hexpand(true);
            tile->pictureBox.append(*tile->favicon);
        }
        tile->preview.set_child(tile->pictureBox);
        tile->close.set_icon_name("window-close-symbolic");
        tile->close.add_css_class("pins-dock-close");
        tile->close.add_css_class("circular");
        tile->close.set_halign(Gtk::Align::END);
        tile->close.set_valign(Gtk::Align::START);
        tile->close.set_visible(false);
        tile->close.set_tooltip_text("Don't load on startup");
        views::accessible::setName(tile->close, "Don't load " + entry.title + " on startup");
        // Copies for the handlers: `entry` belongs to the caller's list, which may be gone by the
        // time of a click.
        const Uuid pageId = entry.pageId, siteNodeId = entry.siteNodeId;
        tile->close.signal_clicked().connect([this, pageId, siteNodeId] {
            if (onDisable) onDisable(pageId, siteNodeId);
        });
        tile->preview.add_overlay(tile->close);
        views::yieldClicksToNestedButtons(tile->button);
        tile->dot.add_css_class("pins-dock-live");
        tile->dot.set_visible(tile->live);
        tile->title.set_text(entry.title);
        tile->title.add_css_class("pins-dock-title");
        tile->title.set_ellipsize(Pango::EllipsizeMode::END);
        tile->title.set_single_line_mode(true);
        tile->title.set_xalign(0);
        tile->title.set_hexpand(true);
        // With ellipsizing, a request of one character keeps a long title from widening the tile;
        // the expanding label then fills whatever width there is.
        tile->title.set_width_chars(1);
        tile->titleRow.set_margin_start(2);
        tile->titleRow.set_margin_end(2);
        tile->titleRow.append(tile->dot);
        tile->titleRow.append(tile->title);
        tile->column.append(tile->preview);
        tile->column.append(tile->titleRow);
        tile->button.set_child(tile->column);
        tile->button.set_tooltip_text(entry.title);
        views::accessible::setName(tile->button, entry.title);
        tile->button.signal_clicked().connect([this, pageId] {
            if (onOpen) onOpen(pageId);
        });
        // Dragging a tile carries its page: to another place of the dock, or elsewhere.
        auto drag = views::pageDragSource(pageId, siteNodeId);
        drag->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>&) { dragging_ = true; });
        drag->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) { dragEnded(); });
        tile->button.add_controller(drag);
        auto hover = Gtk::EventControllerMotion::create();
        // A plain pointer is enough: the Tile stays at its heap address when its unique_ptr moves
        // into tiles_, and the controller sits on the button of the same tile.
        auto* close = &tile->close;
        hover->signal_enter().connect([close](double, double) { close->set_visible(true); });
        hover->signal_leave().connect([close] { close->set_visible(false); });
        tile->button.add_controller(hover);
        // Placed before the zone, so the order of the child widgets matches tiles_ and the zone
        // stays last.
        tile->button.insert_before(*this, dropZone_);
        tiles_.push_back(std::move(tile));
    }
    applyTileWidth(tileWidth_);
    queue_resize();
}

void PreloadedPinsDock::applyTileWidth(double width) {
    tileWidth_ = width;
    const int w = static_cast<int>(std::floor(width));
    const int h = static_cast<int>(std::round(pins_dock::previewHeight(width)));
    for (auto& tile : tiles_) {
        tile->preview.set_size_request(w, h);
        tile->button.set_size_request(w, -1);
    }
    if (auto* zoneColumn = dropZone_.get_child()) {
        zoneColumn->set_size_request(w, -1);
        if (auto* box = zoneColumn->get_first_child()) box->set_size_request(w, h);
    }
}

// Tiles in order, then the drop zone. Sizes, origins and allocations are matched by this index, so
// they all have to keep this order. The casts are needed because const measuring code has to hand
// out widgets.
std::vector<Gtk::Widget*> PreloadedPinsDock::children() const {
    std::vector<Gtk::Widget*> all;
    for (const auto& tile : tiles_) all.push_back(const_cast<Gtk::Button*>(&tile->button));
    all.push_back(const_cast<Gtk::Button*>(&dropZone_));
    return all;
}

std::vector<Size> PreloadedPinsDock::childSizes() const {
    // Every tile is exactly the tile width wide and as tall as it needs at that width:
    // a page picture never stretches its tile.
    std::vector<Size> sizes;
    const int width = static_cast<int>(std::floor(tileWidth_));
    for (auto* child : children()) {
        int minH = 0, natH = 0, b1 = 0, b2 = 0;
        child->measure(Gtk::Orientation::VERTICAL, width, minH, natH, b1, b2);
        sizes.push_back({static_cast<double>(width), static_cast<double>(minH)});
    }
    return sizes;
}

// Expects the width without the side paddings.
pins_dock::TileLayout PreloadedPinsDock::arrangeFor(double width) const {
    return pins_dock::arrange(width, childSizes());
}

// Makes GTK ask for the height at a given width, without which measure_vfunc() would not learn how
// much room the tiles are arranged in.
Gtk::SizeRequestMode PreloadedPinsDock::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

// The width asked for is one smallest tile plus both paddings. For the height, the tiles are
// arranged in what the paddings leave: forSize 216 gives 200, and an extent 90.2 high gives 91 +
// 16 + 8 = 115. A forSize of -1 means no width is known, and the smallest tile width stands in.
void PreloadedPinsDock::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                      int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = static_cast<int>(pins_dock::kMinTileWidth) + 2 * kDockPaddingSide;
        natural = minimum;
        return;
    }
    const double width = forSize > 0 ? forSize - 2.0 * kDockPaddingSide : pins_dock::kMinTileWidth;
    const auto arranged = arrangeFor(width);
    minimum = natural = static_cast<int>(std::ceil(arranged.extent.height)) + kDockPaddingTop + kDockPaddingBottom;
}

// Places the children for the given width and records where they went. The record is rebuilt on
// each allocation, and is what spotAt() and snapshot_vfunc() work from.
void PreloadedPinsDock::size_allocate_vfunc(int width, int height, int baseline) {
    (void)height, (void)baseline;
    const double dockWidth = std::max(0, width - 2 * kDockPaddingSide);
    const double wanted = pins_dock::tileWidth(dockWidth);
    // Differences under half a pixel are ignored, so rounding cannot keep the layout going round.
    // A waiting update is not replaced, because its queue_resize() leads back here and the width
    // is compared again.
    if (std::abs(wanted - tileWidth_) >= 0.5 && !widthUpdate_.connected()) {
        // The tiles take the measured width on the next turn (a size cannot change while
        // it is being allocated).
        widthUpdate_ = Glib::signal_idle().connect([this, wanted] {
            applyTileWidth(wanted);
            queue_resize();
            return false;
        });
    }
    // Still measured with the old tileWidth_ when an update is waiting; the tiles change size in
    // the layout after it.
    const auto sizes = childSizes();
    const auto arranged = pins_dock::arrange(dockWidth, sizes);
    const auto all = children();
    allocatedSizes_.clear();
    allocated_ = {};
    for (std::size_t i = 0; i < all.size(); ++i) {
        Gtk::Allocation box(static_cast<int>(arranged.origins[i].x) + kDockPaddingSide,
                            static_cast<int>(arranged.origins[i].y) + kDockPaddingTop,
                            static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height));
        all[i]->size_allocate(box, -1);
        // What a drag finds under the pointer: the boxes as allocated, in tile-area points.
        allocated_.origins.push_back({static_cast<double>(box.get_x() - kDockPaddingSide),
                                      static_cast<double>(box.get_y() - kDockPaddingTop)});
        allocatedSizes_.push_back({static_cast<double>(box.get_width()), static_cast<double>(box.get_height())});
    }
}

void PreloadedPinsDock::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Widget::snapshot_vfunc(snapshot);
    if (!dropSlot_) return;
    // allocated_ also holds the drop zone as its last box, so the number of real tiles is passed
    // separately.
    const auto bar = pins_dock::insertionBar(allocated_, allocatedSizes_, tiles_.size(), *dropSlot_);
    if (!bar) return;
    // The same blue as the targeted zone in the style sheet: 0.208 times 255 is about 53, or 0x35,
    // and likewise 0x84 and 0xe4.
    const GdkRGBA accent{0.208f, 0.518f, 0.894f, 1.0f};
    graphene_rect_t box;
    graphene_rect_init(&box, static_cast<float>(bar->x + kDockPaddingSide), static_cast<float>(bar->y + kDockPaddingTop),
                       static_cast<float>(bar->width), static_cast<float>(bar->height));
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &box, 1.0f);
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rounded);
    gtk_snapshot_append_color(snapshot->gobj(), &accent, &box);
    gtk_snapshot_pop(snapshot->gobj());
}

// ---- Drag and drop ----------------------------------------------------------------------

void PreloadedPinsDock::installDropTarget() {
    auto formats = Gdk::ContentFormatsBuilder::create();
    formats->add_mime_type(drag::contentType(drag::Kind::page));
    formats->add_mime_type(drag::contentType(drag::Kind::siteNode));
    drop_ = Gtk::DropTargetAsync::create(formats->to_formats(), Gdk::DragAction::MOVE);
    // The `false` runs the handler before the default one, so its returned action is the answer
    // GTK gets.
    drop_->signal_drag_enter().connect(
        [this](const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) { return hover(drop, x, y); }, false);
    drop_->signal_drag_motion().connect(
        [this](const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) { return hover(drop, x, y); }, false);
    drop_->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { setFeedback(std::nullopt, false); });
    drop_->signal_drop().connect(
        [this](const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) { return dropped(drop, x, y); }, false);
    add_controller(drop_);
}

// Turns widget coordinates into those of the tile area: (20, 30) becomes (12, 14).
pins_dock::DropSpot PreloadedPinsDock::spotAt(double x, double y) const {
    return pins_dock::dropSpotAt(allocated_, allocatedSizes_, x - kDockPaddingSide, y - kDockPaddingTop);
}

std::optional<drag::Kind> PreloadedPinsDock::offeredKind(const Glib::RefPtr<Gdk::Drop>& drop) const {
    const auto offered = drop->get_formats();
    if (!offered) return std::nullopt;
    // A drag that offers both kinds counts as a page. Looking at the formats reads no data, so
    // this can run on each pointer motion.
    for (const drag::Kind kind : {drag::Kind::page, drag::Kind::siteNode})
        if (offered->contain_mime_type(drag::contentType(kind))) return kind;
    return std::nullopt;
}

void PreloadedPinsDock::setFeedback(std::optional<long long> slot, bool zone) {
    // Motion events arrive constantly, so nothing is redrawn unless the slot or the zone changed.
    if (slot == dropSlot_ && zone == dropZoneTargeted_) return;
    dropSlot_ = slot;
    dropZoneTargeted_ = zone;
    if (zone)
        dropZone_.add_css_class("pins-dock-zone-targeted");
    else
        dropZone_.remove_css_class("pins-dock-zone-targeted");
    queue_draw();
}

Gdk::DragAction PreloadedPinsDock::hover(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) {
    const auto spot = spotAt(x, y);
    if (!offeredKind(drop) || spot.kind == pins_dock::DropSpot::Kind::none) {
        setFeedback(std::nullopt, false);
        return Gdk::DragAction(0);
    }
    if (spot.kind == pins_dock::DropSpot::Kind::zone)
        setFeedback(std::nullopt, true);
    else
        setFeedback(spot.slot, false);
    return Gdk::DragAction::MOVE;
}

bool PreloadedPinsDock::dropped(const Glib::RefPtr<Gdk::Drop>& drop, double x, double y) {
    // The place is fixed when the drop happens; the payload arrives later.
    const auto offered = offeredKind(drop);
    const auto spot = spotAt(x, y);
    setFeedback(std::nullopt, false);
    if (!offered || spot.kind == pins_dock::DropSpot::Kind::none) return false;
    const drag::Kind kind = *offered;
    // Each path through this callback ends in finish(), also when the dock is gone, since the
    // drag's source waits for an answer. Members are touched only while the token is alive,
    // because `this` is a bare pointer here.
    views::readDropPayload(drop, drag::contentType(kind),
                           [alive = alive_.token(), this, drop, kind, spot](std::optional<std::string> text) {
        bool taken = false;
        if (!alive.expired()) {
            setFeedback(std::nullopt, false);
            taken = text && takesDrop(kind, *text);
        }
        drop->finish(taken ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
        // The callbacks change the map (and so the dock) once the drag has been answered.
        if (taken)
            Glib::signal_idle().connect_once([alive = alive_.token(), this, kind, text, spot] {
                // A second token is checked here, as the dock may go away between the answer and
                // this idle turn.
                if (!alive.expired()) handleDrop(kind, *text, spot);
            });
    });
    return true;
}

bool PreloadedPinsDock::takesDrop(drag::Kind kind, const std::string& payload) const {
    return (kind == drag::Kind::page || kind == drag::Kind::siteNode) && drag::decode(kind, payload).has_value();
}

void PreloadedPinsDock::handleDrop(drag::Kind kind, const std::string& payload, const pins_dock::DropSpot& spot) {
    const bool onZone = spot.kind == pins_dock::DropSpot::Kind::zone;
    if (kind == drag::Kind::siteNode) {
        const auto node = drag::decode(kind, payload);
        // A drop on the zone passes no slot; a drop on a tile passes the slot found when it was
        // dropped.
        if (node && onDropSiteNode) onDropSiteNode(node->id, onZone ? std::optional<long long>() : spot.slot);
        return;
    }
    if (kind != drag::Kind::page) return;
    const auto page = drag::decode(kind, payload);
    if (!page) return;
    std::vector<Uuid> ids;
    for (const auto& tile : shown_) ids.push_back(tile.pageId);
    const auto outcome = onZone ? pins_dock::dropOnZone(ids, page->id)
                                : pins_dock::dropOnTile(ids, page->id, spot.index, spot.slot);
    // A reorder hands over the complete new order; any other outcome passes the page with its
    // holder and a slot.
    if (outcome.kind == pins_dock::DropOutcome::Kind::reorder) {
        if (onReorder) onReorder(outcome.order);
    } else if (onDropPage) {
        onDropPage(page->id, page->holderId, outcome.slot);
    }
}

void PreloadedPinsDock::dragEnded() {
    dragging_ = false;
    if (!deferred_) return;
    // Not from inside the ending drag's own handler: its tile may be rebuilt away.
    Glib::signal_idle().connect_once([alive = alive_.token(), this] {
        // Another drag may have begun before this turn; the list then keeps waiting until that one
        // ends.
        if (alive.expired() || dragging_ || !deferred_) return;
        auto next = std::move(*deferred_);
        // Moving from the value leaves the optional filled, so without this reset the next drag's
        // end would show an emptied list.
        deferred_.reset();
        showLive(next.entries, next.live);
    });
}

}  // namespace ombrel
