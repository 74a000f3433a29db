/*
 * Shows one suggested site as a button of fixed size, topped by a hero picture or, while there is
 * none, by a row with the site's icon and host. Pictures come from a cache shared between tiles,
 * which is given decodePicture() as its decoder. A tile that is mapped without a picture asks the
 * cache to resolve one and does not wait; the cache's change signal later makes render() look
 * again.
 */
#include "Views/Search/SuggestionTile.h"

#include "Views/AccessibleName.h"

#include "Views/ViewStyle.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gdkmm/paintable.h>

namespace ombrel {

namespace {

constexpr const char* kSuggestionTileCss = R"(
.ombrel-suggestion-tile { padding: 8px; border-radius: 8px; background-color: alpha(@theme_fg_color, 0.04);
  border: 1px solid alpha(@theme_fg_color, 0.08); }
.ombrel-suggestion-hero { border-radius: 4px; }
.ombrel-suggestion-title { font-size: 12px; font-weight: 500; }
.ombrel-suggestion-reason { font-size: 10px; opacity: 0.65; }
.ombrel-suggestion-host { font-size: 10px; opacity: 0.65; }
)";

/// A decoded hero picture as a texture.
class TexturePicture final : public SuggestionHeroCache::Picture {
public:
    // Takes over the caller's reference, which the destructor drops; the texture must not be null.
    explicit TexturePicture(GdkTexture* texture) : texture_(texture) {}
    ~TexturePicture() override { g_object_unref(texture_); }
    int width() const override { return gdk_texture_get_width(texture_); }
    GdkTexture* texture() const { return texture_; }

private:
    GdkTexture* texture_;
};

}  // namespace

std::shared_ptr<const SuggestionHeroCache::Picture> SuggestionTile::decodePicture(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closing ends the parsing, so a picture cut short can pass the write and fail only here. Both
    // results must be true before the pixbuf is used.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so the texture is made from it before the loader is
    // released. Bytes that do not decode give a null picture.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::shared_ptr<const SuggestionHeroCache::Picture> picture;
    if (pixbuf && gdk_pixbuf_get_width(pixbuf) > 0)
        picture = std::make_shared<TexturePicture>(gdk_texture_new_for_pixbuf(pixbuf));
    g_object_unref(loader);
    return picture;
}

SuggestionTile::SuggestionTile(search::SuggestedSiteTile site, std::function<void()> onTap, SuggestionHeroCache& cache)
    : site_(std::move(site)),
      onTap_(std::move(onTap)),
      cache_(cache),
      card_(Gtk::Orientation::VERTICAL, 6),
      iconRow_(Gtk::Orientation::HORIZONTAL, 6),
      favicon_(16, 12) {
    views::installStyleSheet(kSuggestionTileCss);
    cache_.setDecoder(&SuggestionTile::decodePicture);
    set_has_frame(false);
    add_css_class("ombrel-suggestion-tile");
    // A fixed card: what its labels would take never widens or heightens it.
    set_hexpand(false);
    set_vexpand(false);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    set_tooltip_text(site_.tooltip);
    // A site without a title is announced by its host, or by an empty name if the address has no
    // host either.
    views::accessible::setName(*this, site_.title.empty() ? site_.url.host().value_or("") : site_.title);

    hero_.set_size_request(134, 38);
    hero_.set_can_shrink(true);
    // COVER fills the space and crops the rest: in 134 by 38, a 400 by 200 picture is scaled by
    // 0.335 to 134 by 67, and 29 pixels of height are cut off.
    hero_.set_content_fit(Gtk::ContentFit::COVER);
    hero_.set_overflow(Gtk::Overflow::HIDDEN);
    hero_.add_css_class("ombrel-suggestion-hero");
    hero_.set_halign(Gtk::Align::CENTER);
    hero_.set_visible(false);
    card_.append(hero_);

    const std::string host = site_.url.host().value_or("");
    // The same 38 pixels as the hero, so swapping one for the other does not move the title.
    iconRow_.set_size_request(-1, 38);
    favicon_.setHost(SiteIcons::siteKey(site_.url));
    favicon_.set_size_request(16, 16);
    favicon_.set_valign(Gtk::Align::CENTER);
    iconRow_.append(favicon_);
    host_.set_text(host);
    host_.add_css_class("ombrel-suggestion-host");
    host_.set_ellipsize(Pango::EllipsizeMode::END);
    host_.set_lines(1);
    host_.set_valign(Gtk::Align::CENTER);
    iconRow_.append(host_);
    card_.append(iconRow_);

    title_.set_text(site_.title);
    title_.add_css_class("ombrel-suggestion-title");
    title_.set_wrap(true);
    title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    title_.set_lines(2);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    // Keeps the label's natural width tiny, so the card sets its width and the text wraps or is
    // cut to fit.
    title_.set_max_width_chars(1);
    title_.set_xalign(0.0f);
    title_.set_halign(Gtk::Align::FILL);
    card_.append(title_);

    reason_.set_text(site_.reason);
    reason_.add_css_class("ombrel-suggestion-reason");
    reason_.set_lines(1);
    reason_.set_ellipsize(Pango::EllipsizeMode::END);
    reason_.set_max_width_chars(1);
    reason_.set_xalign(0.0f);
    reason_.set_visible(!site_.reason.empty());
    card_.append(reason_);

    spacer_.set_vexpand(true);
    card_.append(spacer_);
    card_.set_valign(Gtk::Align::START);
    card_.set_halign(Gtk::Align::FILL);
    set_child(card_);

    signal_clicked().connect([this] {
        if (onTap_) onTap_();
    });
    changed_ = cache_.changed().connect(alive_.guard([this] { render(); }));
    // Shows at once a picture the cache already holds, without waiting for a signal.
    render();
}

// The cache is held by reference and outlives the tile, so its signal must not keep a connection
// for each tile that is gone.
SuggestionTile::~SuggestionTile() { changed_.disconnect(); }

// A missing address, one that does not parse and a picture not yet cached all end the same way:
// the icon row shows.
void SuggestionTile::render() {
    const auto heroAddress = site_.heroURL ? Url::parse(*site_.heroURL) : std::nullopt;
    const auto picture = heroAddress ? std::dynamic_pointer_cast<const TexturePicture>(cache_.picture(*heroAddress))
                                     : nullptr;
    if (picture) {
        // The token is part of the identity, so a new token for the same address replaces the
        // picture. An unchanged pair skips the work, as when the signal was about another tile's
        // picture.
        const std::string identity = heroAddress->absoluteString() + "-" + cache_.token(*heroAddress).toString();
        if (identity != shownHero_) {
            // Glib::wrap() takes over a reference, so an extra one is added; otherwise the texture
            // would be released twice.
            hero_.set_paintable(Glib::wrap(GDK_PAINTABLE(g_object_ref(picture->texture()))));
            shownHero_ = identity;
        }
    }
    hero_.set_visible(bool(picture));
    iconRow_.set_visible(!picture);
}

void SuggestionTile::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
    // Minimum and natural size are equal and ignore the children, so long labels cannot stretch
    // the tile. The -1 below means no baseline.
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight;
    minimumBaseline = naturalBaseline = -1;
}

void SuggestionTile::on_map() {
    Gtk::Button::on_map();
    // A visible icon row means render() found no picture. Asking here, not in the constructor,
    // means a tile that is never mapped starts no load.
    if (iconRow_.get_visible()) resolveHero();
}

void SuggestionTile::resolveHero() {
    const auto heroAddress = site_.heroURL ? Url::parse(*site_.heroURL) : std::nullopt;
    if (!heroAddress) return;
    // The result is not awaited; render() finds the picture when the cache signals a change.
    platform::spawn(cache_.resolve(*heroAddress));
}

}  // namespace ombrel
