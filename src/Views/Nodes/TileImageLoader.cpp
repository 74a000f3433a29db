/*
 * Hands the map's drawing code the textures that are ready and fetches the missing ones between
 * frames. A request looks in the cache, starts a load when the page's revision has moved on, and
 * returns what is there, even if that is null. Reading tile pictures and decoding run on the
 * serial worker; a guarded callback then makes the texture, stores it and calls ready(). The state
 * tables belong to the main thread, while the jobs work on copies.
 */
#include "Views/Nodes/TileImageLoader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>

#include "Platform/Notification.h"
#include "Platform/Scheduler.h"

namespace ombrel::views {

namespace {

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// Starts at 1, so the default serial 0 of a TileTexture marks one that textureOf() did not fill.
std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;  // main thread only
    return ++serial;
}

/// Decodes image bytes and reduces the picture to cover `target` (any thread).
PixbufPtr decode(const std::string& bytes, std::optional<PixelSize> target) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                                 nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    PixbufPtr result;
    if (pixbuf) {
        const PixelSize source{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
        const auto reduced = target ? TileImageSizing::reducedSize(source, *target) : std::nullopt;
        // Both branches leave `made` with one reference owned here: scaling creates a new pixbuf,
        // the other adds a reference to the loader's own, which goes away with the loader. The
        // g_object_unref deleter gives that reference back.
        GdkPixbuf* made = reduced ? gdk_pixbuf_scale_simple(pixbuf, reduced->width, reduced->height, GDK_INTERP_BILINEAR)
                                  : GDK_PIXBUF(g_object_ref(pixbuf));
        // Scaling returns null when memory runs out, and the result then stays empty, as for
        // undecodable bytes.
        if (made) result = PixbufPtr(made, g_object_unref);
    }
    g_object_unref(loader);
    return result;
}

TileTexturePtr textureOf(const PixbufPtr& pixbuf) {
    if (!pixbuf) return nullptr;
    auto made = std::make_shared<TileTexture>();
    made->texture = gdk_texture_new_for_pixbuf(pixbuf.get());
    made->width = gdk_pixbuf_get_width(pixbuf.get());
    made->height = gdk_pixbuf_get_height(pixbuf.get());
    made->serial = nextSerial();
    return made;
}

}  // namespace

TileTexture::~TileTexture() {
    if (texture) g_object_unref(texture);
}

TileImageLoader::TileImageLoader(PagePictures pictures, SiteIcons icons)
    : pictures_(pictures), icons_(icons), worker_(std::make_unique<platform::SerialWorker>("tile-images")) {
    updates_ = pictures_.onChanged([this](const Url& url) {
        // The revision moves before the frame is asked for, or that frame would compare against
        // the old number and load nothing.
        revisions_.noteUpdated(url);
        ready();
    });
    faviconUpdates_ = platform::NotificationCenter::defaultCenter().addObserver(
        SiteIcons::kUpdatedNotification, [this](const platform::Notification& note) {
            const auto host = note.userInfo.value("host", std::string());
            // Forgetting both the icon and the pending mark lets the next favicon() call start
            // over for this host.
            favicons_.erase(host);
            faviconsPending_.erase(host);
            ready();
        });
}

TileImageLoader::~TileImageLoader() {
    updates_.disconnect();
    alive_.reset();
}

void TileImageLoader::ready() {
    ++changes_;
    if (onReady) onReady();
}

TileTexturePtr TileImageLoader::tileImage(const Url& page, const std::optional<Url>& liveKey) {
    const std::string identity = tileImageIdentity(page, liveKey);
    const std::uint64_t revision = revisions_.tileRevision(page, liveKey);
    // Trimmed before the reference below is taken. Pending entries stay, since a lost pending mark
    // would let the next frame start a second load for the same tile.
    if (tiles_.size() > 4096)
        std::erase_if(tiles_, [](const auto& entry) { return !entry.second.pending; });
    TileState& state = tiles_[identity];
    TileTexturePtr shown;
    if (state.hasImage) {
        shown = cache_.tileImage({identity, TileImageKind::thumbnail, state.loadedRevision}, nullptr);
        if (!shown) state.hasImage = false, state.requested = false;  // let go of meanwhile: load it again
    }
    // One lookup per revision: with revision 3 requested and nothing found, later frames at 3
    // start nothing, and an announcement that makes it 4 loads again.
    if (!state.pending && (!state.requested || state.requestedRevision != revision))
        load(identity, page, liveKey, revision);
    return shown;
}

void TileImageLoader::load(const std::string& identity, const Url& page, const std::optional<Url>& liveKey,
                           std::uint64_t revision) {
    TileState& state = tiles_[identity];
    state.pending = true;
    state.requested = true;
    state.requestedRevision = revision;
    // Looked up, read (from its file, when it has left the memory) and decoded on the
    // worker: the frame never waits for a disk.
    const PixelSize target = target_;
    worker_->submit<PixbufPtr>(
        [pictures = pictures_, page, liveKey, target]() -> PixbufPtr {
            for (const TileImageSource& source : tileImageSources(page, liveKey)) {
                const auto bytes = pictures.picture(
                    source.kind == TileImageKind::hero ? PagePictures::Kind::hero : PagePictures::Kind::thumbnail,
                    source.url);
                if (bytes) return decode(*bytes, target);
            }
            return nullptr;  // nothing yet: an announcement brings it
        },
        alive_.guard([this, identity, page, liveKey, revision](PixbufPtr pixbuf) {
            TileState& state = tiles_[identity];
            state.pending = false;
            // Nothing stored, or not a picture: the one shown stays.
            if (auto texture = textureOf(pixbuf)) {
                // Stored under the requested revision and the fixed kind thumbnail, even for a
                // hero picture, because tileImage() looks it up with that same key.
                cache_.tileImage({identity, TileImageKind::thumbnail, revision}, [&] { return texture; });
                state.hasImage = true;
                state.loadedRevision = revision;
                ready();
            }
            // A newer picture was announced while this one was read: read again.
            if (const std::uint64_t now = revisions_.tileRevision(page, liveKey); now != revision)
                load(identity, page, liveKey, now);
        }));
}

TileTexturePtr TileImageLoader::favicon(const std::string& host) {
    if (host.empty()) return nullptr;
    if (auto it = favicons_.find(host); it != favicons_.end()) return it->second;
    if (!faviconsPending_.count(host)) loadFavicon(host);
    return nullptr;
}

void TileImageLoader::loadFavicon(const std::string& host) {
    // Marked before posting, so frames drawn until the icon arrives do not post again.
    faviconsPending_.insert(host);
    platform::Scheduler::main().post(alive_.guard([this, host] {
        auto bytes = icons_.icon(host);
        if (!bytes) return;  // stays pending until the cache announces the host
        worker_->submit<PixbufPtr>([bytes = std::move(*bytes)] { return decode(bytes, PixelSize{64, 64}); },
                                   alive_.guard([this, host](PixbufPtr pixbuf) {
                                       if (!faviconsPending_.count(host)) return;  // announced again meanwhile
                                       // A null is stored too when the bytes do not decode:
                                       // favicon() then finds an entry and does not retry until
                                       // the host is announced.
                                       favicons_[host] = textureOf(pixbuf);
                                       if (favicons_[host]) ready();
                                   }));
    }));
}

}  // namespace ombrel::views
