#pragma once

#include <gtk/gtk.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "App/Nodes/TileImageCache.h"
#include "App/Nodes/TileImageRevisions.h"
#include "App/Pictures/PagePictures.h"
#include "App/Pictures/SiteIcons.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/Url.h"

namespace ombrel::views {

/// A decoded picture ready to draw, with a serial number that no other picture shares.
struct TileTexture {
    GdkTexture* texture = nullptr;
    int width = 0, height = 0;
    std::uint64_t serial = 0;
    TileTexture() = default;
    TileTexture(const TileTexture&) = delete;
    TileTexture& operator=(const TileTexture&) = delete;
    ~TileTexture();
};
using TileTexturePtr = std::shared_ptr<const TileTexture>;

/// Gives the map's cards the pictures of their tiles and the icons of their sites.
/// A frame only takes what is ready: a missing picture is looked up after the frame,
/// decoded and reduced on a worker thread, and `onReady` asks for a new frame. An
/// announced change of a page's picture (or of a live key's) reloads exactly the
/// tiles of that page; the picture they showed stays until the new one is ready.
/// Main thread only.
class TileImageLoader {
public:
    explicit TileImageLoader(PagePictures pictures, SiteIcons icons = SiteIcons::shared());
    ~TileImageLoader();
    TileImageLoader(const TileImageLoader&) = delete;
    TileImageLoader& operator=(const TileImageLoader&) = delete;

    /// The picture of a tile, when one is ready (null: the placeholder).
    TileTexturePtr tileImage(const Url& page, const std::optional<Url>& liveKey);
    /// The site's icon, when the favicon cache has one and it is decoded.
    TileTexturePtr favicon(const std::string& host);

    /// The pixel size tile pictures are reduced to cover.
    void setTargetSize(PixelSize size) { target_ = size; }
    /// Asks for a new frame (a picture became ready).
    std::function<void()> onReady;

    const TileImageRevisions& revisions() const { return revisions_; }
    /// Moves on whenever what a tile or an icon would show may have changed (a picture
    /// announced or made ready): a drawing made before shows what was ready then.
    std::uint64_t changes() const { return changes_; }

private:
    struct TileState {
        std::uint64_t loadedRevision = 0;    // revision of the picture in the cache
        std::uint64_t requestedRevision = 0; // revision last looked up
        bool hasImage = false;
        bool pending = false;
        bool requested = false;

    };
    void load(const std::string& identity, const Url& page, const std::optional<Url>& liveKey, std::uint64_t revision);
    void loadFavicon(const std::string& host);
    void ready();

    PagePictures pictures_;
    SiteIcons icons_;
    TileImageRevisions revisions_;
    TileImageCache<TileTexture> cache_{128};
    std::unordered_map<std::string, TileState> tiles_;
    std::unordered_map<std::string, TileTexturePtr> favicons_;
    std::set<std::string> faviconsPending_;
    PixelSize target_{280, 220};
    bool readyQueued_ = false;
    std::uint64_t changes_ = 0;
    sigc::connection updates_;
    platform::ObserverToken faviconUpdates_;
    platform::LifetimeGuard alive_;
    /// Declared last: destroyed first, finishing its jobs while the rest lives.
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel::views
