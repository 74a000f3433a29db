/*
 * Builds one tile as a button around an overlay: a column with the image area above and the text
 * band below, and the pin control and badges floating over its corners. Both constructors run
 * build for the common widgets, add what their kind needs, and end with the menu, whose rows
 * depend on whether pinned_ holds a value. The look is read once, during construction; later the
 * class itself changes only the picture, its badge and the drop marks. Pictures are looked up in
 * the image loader by the item's address, over a placeholder that shows through when there is
 * none. Clicks and menu actions leave through the public callbacks.
 */
#include "Views/App/PageTroughTile.h"

#include "Views/AccessibleName.h"

#include "App/Chrome/SymbolIcons.h"
#include "App/Pictures/SiteIcons.h"
#include "Views/Chrome/SiteFaviconView.h"
#include "Views/NestedButtons.h"
#include "Views/Nodes/TileImageLoader.h"
#include "Views/ViewStyle.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>

namespace ombrel::app {

namespace {

constexpr int kTileWidth = 94;
constexpr int kPinnedImageHeight = 55;
constexpr int kRecentImageHeight = 50;
// Of these 75 the image takes 50, so 25 are left for the title, the host and the band's padding,
// border included.
constexpr int kRecentTileHeight = 75;

// Each state sets the whole box-shadow, so states replace one another instead of adding up.
// Between rules of equal weight the later wins: on a hovered pinned tile "active" beats hover, and
// a drop mark beats both. The drop rules repeat the resting shadow for that reason.
constexpr const char* kTroughTileCss = R"(
.ombrel-trough-tile { padding: 0; min-height: 0; min-width: 0; border-radius: 8px;
  background-color: @theme_base_color; border: 1px solid alpha(gray, 0.2);
  box-shadow: 0 1px 2px alpha(black, 0.08); }
.ombrel-trough-tile:hover { box-shadow: 0 2px 4px alpha(black, 0.15); }
.ombrel-trough-tile.recent { background-color: alpha(@theme_base_color, 0.8); box-shadow: 0 1px 1.5px alpha(black, 0.06); }
.ombrel-trough-tile.recent:hover { box-shadow: 0 2px 3px alpha(black, 0.12); }
.ombrel-trough-tile.active { box-shadow: inset -1px 1px 2px alpha(black, 0.45); }
.ombrel-trough-tile.drop-before { box-shadow: 0 -4px 0 -1px @theme_selected_bg_color, 0 1px 2px alpha(black, 0.08); }
.ombrel-trough-tile.drop-after { box-shadow: 0 4px 0 -1px @theme_selected_bg_color, 0 1px 2px alpha(black, 0.08); }
.ombrel-trough-image { background-color: alpha(gray, 0.1); border-radius: 8px 8px 0 0; }
.ombrel-trough-title { font-size: 9px; font-weight: 500; }
.ombrel-trough-host { font-size: 7px; }
.ombrel-trough-pin { padding: 0; min-width: 16px; min-height: 16px; margin: 4px; border-radius: 8px;
  background: alpha(black, 0.35); color: white; border: none; box-shadow: none; }
.ombrel-trough-pin.pinned { background: alpha(black, 0.5); }
.ombrel-trough-pin.live { background: #34c759; }
.ombrel-trough-badge { margin: 4px; padding: 3px; border-radius: 8px; color: white; }
.ombrel-trough-badge.pending { background: alpha(black, 0.55); animation: ombrel-trough-hourglass 1.4s linear infinite; }
@keyframes ombrel-trough-hourglass { from { -gtk-icon-transform: rotate(0turn); } to { -gtk-icon-transform: rotate(1turn); } }
.ombrel-trough-badge.speaker { background: rgb(76, 140, 43); box-shadow: 0 0 4px alpha(rgb(76, 140, 43), 0.5); }
.ombrel-trough-favicon-badge { margin: 6px; padding: 2px; border-radius: 4px;
  background: alpha(@theme_bg_color, 0.9); border: 0.5px solid alpha(black, 0.08); }
)";

// Channels run from 0 to 1 and the cast drops the fraction, so a red of 0.5 (127.5) becomes 127.
// The colour's own alpha is multiplied by the argument: 0.8 with 0.5 gives 0.4.
std::string cssColour(const RgbaColor& c, double alpha) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.2f)", static_cast<int>(c.red * 255),
                  static_cast<int>(c.green * 255), static_cast<int>(c.blue * 255), c.alpha * alpha);
    return text;
}

}  // namespace

// The tile copies the item and the look but holds the loader by reference, so the loader must
// outlive it.
PageTroughTile::PageTroughTile(const trough::Item& item, const Pinned& look, views::TileImageLoader& images)
    : item_(item), pinned_(look), images_(images) {
    build(kPinnedImageHeight);
    // The line limit needs both wrapping, set here, and the ellipsis that build sets. WORD_CHAR
    // lets a single word longer than the tile break as well.
    title_.set_lines(2);
    title_.set_wrap(true);
    title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Two lines are always reserved, so every pinned tile has one height.
    title_.set_size_request(-1, 24);
    title_.set_valign(Gtk::Align::START);
    text_.set_margin(5);
    if (look.isActivePage) add_css_class("active");

    // The pin control: always shown on a pin, green while the page lives on.
    const bool liveLook = !look.isPendingPin && (look.isLive || look.isActivePage);
    auto* pinFace = Gtk::make_managed<Gtk::Image>();
    pinFace->set_from_icon_name(chrome::iconNameForSymbol("pin.fill"));
    pinFace->set_pixel_size(9);
    pin_.set_child(*pinFace);
    pin_.add_css_class("ombrel-trough-pin");
    // A pending pin never looks live, while the page on screen does even if isLive is false.
    pin_.add_css_class(liveLook ? "live" : "pinned");
    pin_.set_halign(Gtk::Align::END);
    pin_.set_valign(Gtk::Align::START);
    pin_.set_tooltip_text(trough::pinTooltip(true, look.isPendingPin, look.isLive || look.isActivePage));
    views::accessible::setName(pin_, "Unpin " + item_.title);
    // While the pin is pending, the hourglass takes this same top-end corner.
    pin_.set_visible(!look.isPendingPin);
    pin_.signal_clicked().connect([this] {
        if (onTogglePin) onTogglePin();
    });
    overlay_.add_overlay(pin_);
    // The pin is a button inside a button, so one press on it could otherwise be claimed by the
    // tile too.
    views::yieldClicksToNestedButtons(*this);
    // The badges over the corners: a pin still loading, a page playing sound.
    const auto badge = [this](Gtk::Image& image, const char* symbol, int size, const char* look, Gtk::Align side) {
        image.set_from_icon_name(chrome::iconNameForSymbol(symbol));
        image.set_pixel_size(size);
        image.add_css_class("ombrel-trough-badge");
        // Inside this helper `look` is the badge's style class and hides the constructor's `look`.
        image.add_css_class(look);
        image.set_halign(side);
        image.set_valign(Gtk::Align::START);
        // Presses on a badge go through to the tile below.
        image.set_can_target(false);
        overlay_.add_overlay(image);
    };
    if (look.isPendingPin) badge(pending_, "hourglass", 9, "pending", Gtk::Align::END);
    if (look.isPlayingAudio) badge(speaker_, "speaker.wave.2.fill", 10, "speaker", Gtk::Align::START);
    installMenu();
}

// pinned_ stays empty here, which is what marks the tile as a recent one and leaves its menu with
// the link row alone.
PageTroughTile::PageTroughTile(const trough::Item& item, const RgbaColor& topicColor,
                               views::TileImageLoader& images)
    : item_(item), images_(images) {
    add_css_class("recent");
    build(kRecentImageHeight);
    set_size_request(kTileWidth, kRecentTileHeight);
    title_.set_lines(1);
    host_.set_text(item_.host);
    host_.add_css_class("ombrel-trough-host");
    host_.add_css_class("dim-label");
    host_.set_xalign(0);
    host_.set_ellipsize(Pango::EllipsizeMode::END);
    text_.append(host_);
    // The band takes the height left under the image, so its colour reaches the tile's lower edge.
    text_.set_vexpand(true);
    // The text band carries the topic's colour.
    auto css = Gtk::CssProvider::create();
    // A provider added to one widget's style context styles that widget alone, so the bare `box`
    // selector tints this band and no other box, and each tile can have its own colour.
    css->load_from_data("box { background-color: " + cssColour(topicColor, 0.5) + "; padding: 4px; }");
    text_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The site's icon over a picture, in the top-left corner.
    const auto host = SiteIcons::siteKey(item_.url);
    // Without a site icon badge_ stays childless, and refreshImage takes that as the sign to leave
    // it alone.
    if (!item_.url.isFileUrl() && !host.empty()) {
        badgeFavicon_ = std::make_unique<SiteFaviconView>(11, 9);
        badgeFavicon_->setHost(host);
        badgeFavicon_->set_size_request(16, 16);
        badge_.append(*badgeFavicon_);
        views::pinToCorner(badge_, "ombrel-trough-favicon-badge", Gtk::Align::START, Gtk::Align::START);
        badge_.set_visible(false);
        imageArea_.add_overlay(badge_);
    }
    installMenu();
    // The refresh inside build ran before the badge had its child, so it could not show it. This
    // second pass does so when the picture is already cached.
    refreshImage();
}

// Defined here because the header only forward-declares SiteFaviconView, and the unique_ptr
// members need the full type to delete it.
PageTroughTile::~PageTroughTile() = default;

void PageTroughTile::build(int imageHeight) {
    views::installStyleSheet(kTroughTileCss);
    add_css_class("ombrel-trough-tile");
    set_has_frame(false);
    set_size_request(kTileWidth, -1);
    set_halign(Gtk::Align::CENTER);
    set_tooltip_text(item_.title);
    views::accessible::setName(*this, item_.title);
    set_overflow(Gtk::Overflow::HIDDEN);

    imageArea_.add_css_class("ombrel-trough-image");
    imageArea_.set_size_request(kTileWidth, imageHeight);
    imageArea_.set_overflow(Gtk::Overflow::HIDDEN);
    // COVER fills the area and crops the excess: a 200 by 200 picture over 94 by 55 is drawn at 94
    // by 94, losing 39 in height. Shrinking must be allowed, or the picture's own size would be
    // its minimum.
    picture_.set_content_fit(Gtk::ContentFit::COVER);
    picture_.set_can_shrink(true);
    picture_.set_visible(false);
    // The placeholder when no picture is cached: a document for a file, the site's
    // icon for an address with a host, else a globe.
    const auto host = SiteIcons::siteKey(item_.url);
    if (item_.url.isFileUrl()) {
        placeholderIcon_.set_from_icon_name(chrome::iconNameForSymbol("doc"));
    } else if (!host.empty()) {
        placeholderFavicon_ = std::make_unique<SiteFaviconView>(24, 18);
        placeholderFavicon_->setHost(host);
        placeholderFavicon_->set_halign(Gtk::Align::CENTER);
        placeholderFavicon_->set_valign(Gtk::Align::CENTER);
    } else {
        placeholderIcon_.set_from_icon_name(chrome::iconNameForSymbol("globe"));
    }
    placeholderIcon_.set_pixel_size(18);
    placeholderIcon_.add_css_class("dim-label");
    auto* stack = Gtk::make_managed<Gtk::Box>();
    stack->set_halign(Gtk::Align::CENTER);
    stack->set_valign(Gtk::Align::CENTER);
    stack->set_hexpand(true);
    // placeholderFavicon_ is set only in the host branch above, so exactly one placeholder goes
    // in.
    if (placeholderFavicon_) stack->append(*placeholderFavicon_);
    else stack->append(placeholderIcon_);
    imageArea_.set_child(*stack);
    imageArea_.add_overlay(picture_);
    column_.append(imageArea_);

    title_.set_text(item_.title);
    title_.add_css_class("ombrel-trough-title");
    title_.set_xalign(0);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    // A natural width of about one character keeps a long title from widening the tile; hexpand
    // then gives the label the room there is.
    title_.set_max_width_chars(1);
    title_.set_hexpand(true);
    text_.append(title_);
    column_.append(text_);
    overlay_.set_child(column_);
    set_child(overlay_);
    refreshImage();
}

void PageTroughTile::refreshImage() {
    const auto image = images_.tileImage(item_.url, std::nullopt);
    const bool shown = image && image->texture;
    // The serial tells whether the picture changed, so repeated refreshes do not set the same one
    // again. shownSerial_ starts at 0, so a first picture needs a different serial to be set.
    if (shown && image->serial != shownSerial_) {
        shownSerial_ = image->serial;
        gtk_picture_set_paintable(picture_.gobj(), GDK_PAINTABLE(image->texture));
    }
    // A picture that is gone is only hidden. Its paintable and serial stay, so the same one can
    // come back without being set again.
    picture_.set_visible(shown);
    if (badge_.get_first_child()) badge_.set_visible(shown);
}

// The two flags are the whole state: a mark not asked for is removed, and (false, false) clears
// both.
void PageTroughTile::setDropMark(bool before, bool after) {
    if (before) add_css_class("drop-before");
    else remove_css_class("drop-before");
    if (after) add_css_class("drop-after");
    else remove_css_class("drop-after");
}

void PageTroughTile::installMenu() {
    actions_ = Gio::SimpleActionGroup::create();
    menuModel_ = Gio::Menu::create();
    actions_->add_action("copy-link", [this] { get_clipboard()->set_text(item_.url.absoluteString()); });
    menuModel_->append("Copy Link", "tile.copy-link");
    if (pinned_) {
        // The actions keep pointers to the callback members, not copies: the owner assigns them
        // after construction, when a copy made here would already be empty. All four actions exist
        // on a pinned tile, and the conditions below decide which rows show.
        for (const auto& action :
             {std::pair{"load", &onLoadPage}, std::pair{"startup", &onToggleLoadOnStartup},
              std::pair{"pin", &onTogglePin}, std::pair{"unpin-others", &onUnpinOthers}})
            actions_->add_action(action.first, [callback = action.second] {
                if (*callback) (*callback)();
            });
        // The rows are fixed here from the look, so a tile whose look changes needs a new menu.
        if (!pinned_->isLive && pinned_->canLoad) menuModel_->append("Load Page", "tile.load");
        if (pinned_->canToggleStartup)
            menuModel_->append(pinned_->isLoadOnStartup ? "\xE2\x9C\x93 Load on Startup" : "Load on Startup",
                               "tile.startup");
        // Offered for a pending pin too, whose pin button is hidden.
        menuModel_->append("Unpin", "tile.pin");
        if (pinned_->canUnpinOthers) menuModel_->append("Un-pin Others", "tile.unpin-others");
    }
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(3);
    secondary->signal_pressed().connect([this](int, double x, double y) {
        // The point is in the tile's own coordinates, as the gesture is attached to the tile.
        if (onContextMenu) onContextMenu(*this, x, y);
    });
    add_controller(secondary);
}

}  // namespace ombrel::app
