/*
 * Shows a host's icon or a fallback symbol, keeping drawing apart from fetching. render only reads
 * what the cache holds, while appeared asks the cache to resolve a missing icon and runs only for
 * a mapped widget. The answer comes back as a notification, which leads to render again.
 */
#include "Views/Chrome/SiteFaviconView.h"

#include "Platform/Notification.h"

namespace ombrel {

namespace {

constexpr int kResolveSize = 64;

// Bytes that are not a readable image give a null texture, which render treats like a missing
// icon.
Glib::RefPtr<Gdk::Texture> decode(const std::string& bytes) {
    try {
        return Gdk::Texture::create_from_bytes(Glib::Bytes::create(bytes.data(), bytes.size()));
    } catch (const Glib::Error&) {
        return {};
    }
}

}  // namespace

SiteFaviconView::SiteFaviconView(int pointSize, int globePointSize, SiteIcons icons)
    : icons_(icons), pointSize_(pointSize), globePointSize_(globePointSize) {
    add_css_class("ombrel-site-favicon");
    image_.set_valign(Gtk::Align::CENTER);
    image_.set_halign(Gtk::Align::CENTER);
    append(image_);
    updates_ = platform::NotificationCenter::defaultCenter().addObserver(
        SiteIcons::kUpdatedNotification, [this](const platform::Notification& note) {
            const auto host = note.userInfo.find("host");
            // Only a note that names another host is skipped. One without a host, or with a host
            // that is not a string, counts for this view too.
            if (host != note.userInfo.end() && host->is_string() && host->get<std::string>() != host_) return;
            ++revision_;
            render();
            if (get_mapped()) appeared();
        });
    render();
}

SiteFaviconView::~SiteFaviconView() = default;

void SiteFaviconView::setHost(std::string host) {
    if (host == host_) return;
    host_ = std::move(host);
    render();
    // A hidden view asks for nothing here; on_map does so when it comes on screen.
    if (get_mapped()) appeared();
}

void SiteFaviconView::on_map() {
    Gtk::Box::on_map();
    appeared();
}

void SiteFaviconView::render() {
    if (host_ == SiteIcons::kFilesystemHost) {
        showsIcon_ = false;
        image_.set_from_icon_name("text-x-generic-symbolic");
        image_.set_pixel_size(globePointSize_);
        image_.add_css_class("dim-label");
        return;
    }
    // An empty host never reaches the cache and is drawn as the globe.
    const auto bytes = host_.empty() ? std::nullopt : icons_.icon(host_);
    const auto texture = bytes ? decode(*bytes) : Glib::RefPtr<Gdk::Texture>{};
    showsIcon_ = static_cast<bool>(texture);
    if (texture) {
        image_.set(texture);
        image_.set_pixel_size(pointSize_);
        image_.remove_css_class("dim-label");
    } else {
        // An icon that does not decode is drawn as the globe too.
        image_.set_from_icon_name("web-browser-symbolic");
        image_.set_pixel_size(globePointSize_);
        image_.add_css_class("dim-label");
    }
}

void SiteFaviconView::appeared() {
    if (host_.empty() || host_ == SiteIcons::kFilesystemHost) return;
    // Held bytes count as an icon even if they did not decode, so they are not requested again
    // from here.
    if (icons_.icon(host_)) return;
    icons_.resolve(host_, kResolveSize);
}

}  // namespace ombrel
