#include "Views/PreloadedPinsDock.h"

#include "Services/ThumbnailService.h"
#include "Views/Chrome/SiteFaviconView.h"

#include <gdkmm/texture.h>
#include <glibmm/bytes.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

namespace ombrel {

namespace {

constexpr int kDockPaddingTop = 16;
constexpr int kDockPaddingSide = 8;
constexpr int kDockPaddingBottom = 8;

constexpr const char* kPinsDockCss = R"(
.pins-dock-tile, .pins-dock-zone { padding: 0; background: none; border: none; box-shadow: none; min-height: 0; }
.pins-dock-preview { background-color: alpha(gray, 0.15); border-radius: 6px; border: 1px solid alpha(currentColor, 0.1); }
.pins-dock-tile:hover .pins-dock-preview { border-color: alpha(currentColor, 0.25); }
.pins-dock-zone-box { border-radius: 6px; border: 1.2px dashed alpha(currentColor, 0.25); }
.pins-dock-zone:hover .pins-dock-zone-box { border-color: alpha(currentColor, 0.45); }
.pins-dock-title { font-size: 10px; font-weight: 500; }
.pins-dock-live { color: #34c759; font-size: 7px; }
.pins-dock-close { padding: 3px; min-width: 0; min-height: 0; background: none; border: none; box-shadow: none;
                   color: white; -gtk-icon-shadow: 0 0 2px alpha(black, 0.55); }
)";

void installPinsDockCss() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kPinsDockCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Glib::RefPtr<Gdk::Texture> cachedPicture(const Url& url) {
    for (const auto type : {ThumbnailService::ImageType::hero, ThumbnailService::ImageType::thumbnail}) {
        const auto bytes = ThumbnailService::shared().cachedImage(type, url);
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
    auto* caption = Gtk::make_managed<Gtk::Label>(" ");
    caption->add_css_class("pins-dock-title");
    caption->set_opacity(0);
    zoneColumn->append(*zoneBox);
    zoneColumn->append(*caption);
    dropZone_.set_child(*zoneColumn);
    dropZone_.set_tooltip_text("Load this page on startup");
    dropZone_.signal_clicked().connect([this] {
        if (onFlagCurrentPage) onFlagCurrentPage();
    });
    dropZone_.set_parent(*this);
    applyTileWidth(tileWidth_);
}

PreloadedPinsDock::~PreloadedPinsDock() {
    widthUpdate_.disconnect();
    for (auto& tile : tiles_) tile->button.unparent();
    dropZone_.unparent();
}

void PreloadedPinsDock::show(const std::vector<pins_dock::Entry>& entries,
                             const std::function<bool(const Page&)>& isLive) {
    std::vector<Shown> next;
    std::vector<bool> live;
    for (const auto& entry : entries) {
        live.push_back(isLive && isLive(entry.page));
        next.push_back({entry.page.id, entry.siteNodeId, pins_dock::tileTitle(entry.page),
                        entry.page.url.absoluteString(), live.back()});
    }
    if (next == shown_) return;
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
        if (auto texture = cachedPicture(entry.page.url)) {
            tile->picture = std::make_unique<Gtk::Picture>(texture);
            tile->picture->set_content_fit(Gtk::ContentFit::COVER);
            tile->picture->set_can_shrink(true);
            tile->picture->set_hexpand(true);
            tile->pictureBox.append(*tile->picture);
        } else {
            tile->favicon = std::make_unique<SiteFaviconView>(24, 18);
            tile->favicon->setHost(entry.page.url.host().value_or(""));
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
        const Uuid pageId = entry.page.id, siteNodeId = entry.siteNodeId;
        tile->close.signal_clicked().connect([this, pageId, siteNodeId] {
            if (onDisable) onDisable(pageId, siteNodeId);
        });
        tile->preview.add_overlay(tile->close);
        tile->dot.add_css_class("pins-dock-live");
        tile->dot.set_visible(tile->live);
        tile->title.set_text(pins_dock::tileTitle(entry.page));
        tile->title.add_css_class("pins-dock-title");
        tile->title.set_ellipsize(Pango::EllipsizeMode::END);
        tile->title.set_single_line_mode(true);
        tile->title.set_xalign(0);
        tile->title.set_hexpand(true);
        tile->title.set_width_chars(1);
        tile->titleRow.set_margin_start(2);
        tile->titleRow.set_margin_end(2);
        tile->titleRow.append(tile->dot);
        tile->titleRow.append(tile->title);
        tile->column.append(tile->preview);
        tile->column.append(tile->titleRow);
        tile->button.set_child(tile->column);
        tile->button.set_tooltip_text(pins_dock::tileTitle(entry.page));
        tile->button.signal_clicked().connect([this, pageId] {
            if (onOpen) onOpen(pageId);
        });
        auto hover = Gtk::EventControllerMotion::create();
        auto* close = &tile->close;
        hover->signal_enter().connect([close](double, double) { close->set_visible(true); });
        hover->signal_leave().connect([close] { close->set_visible(false); });
        tile->button.add_controller(hover);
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

std::vector<Gtk::Widget*> PreloadedPinsDock::children() const {
    std::vector<Gtk::Widget*> all;
    for (const auto& tile : tiles_) all.push_back(const_cast<Gtk::Button*>(&tile->button));
    all.push_back(const_cast<Gtk::Button*>(&dropZone_));
    return all;
}

std::vector<flow_layout::ItemSize> PreloadedPinsDock::childSizes() const {
    // Every tile is exactly the tile width wide and as tall as it needs at that width:
    // a page picture never stretches its tile.
    std::vector<flow_layout::ItemSize> sizes;
    const int width = static_cast<int>(std::floor(tileWidth_));
    for (auto* child : children()) {
        int minH = 0, natH = 0, b1 = 0, b2 = 0;
        child->measure(Gtk::Orientation::VERTICAL, width, minH, natH, b1, b2);
        sizes.push_back({static_cast<double>(width), static_cast<double>(minH)});
    }
    return sizes;
}

flow_layout::Arrangement PreloadedPinsDock::arrangeFor(double width) const {
    return flow_layout::arrange(width, childSizes(), pins_dock::kSpacing);
}

Gtk::SizeRequestMode PreloadedPinsDock::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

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
    minimum = natural = static_cast<int>(std::ceil(arranged.height)) + kDockPaddingTop + kDockPaddingBottom;
}

void PreloadedPinsDock::size_allocate_vfunc(int width, int height, int baseline) {
    (void)height, (void)baseline;
    const double dockWidth = std::max(0, width - 2 * kDockPaddingSide);
    const double wanted = pins_dock::tileWidth(dockWidth);
    if (std::abs(wanted - tileWidth_) >= 0.5 && !widthUpdate_.connected()) {
        // The tiles take the measured width on the next turn (a size cannot change while
        // it is being allocated).
        widthUpdate_ = Glib::signal_idle().connect([this, wanted] {
            applyTileWidth(wanted);
            queue_resize();
            return false;
        });
    }
    const auto sizes = childSizes();
    const auto arranged = flow_layout::arrange(dockWidth, sizes, pins_dock::kSpacing);
    const auto all = children();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Gtk::Allocation box(static_cast<int>(arranged.origins[i].x) + kDockPaddingSide,
                            static_cast<int>(arranged.origins[i].y) + kDockPaddingTop,
                            static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height));
        all[i]->size_allocate(box, -1);
    }
}

}  // namespace ombrel
