#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "App/Nodes/TileImageCache.h"
#include "Platform/Url.h"

namespace ombrel {

/// Which stored picture a tile looks for, and under which address.
struct TileImageSource {
    Url url;
    TileImageKind kind = TileImageKind::thumbnail;
    bool operator==(const TileImageSource&) const = default;
};

/// Where a tile of `page` finds its picture, in the order it looks: with a live key,
/// the live key's hero image and screenshot first; then the page's hero image, then
/// its screenshot.
std::vector<TileImageSource> tileImageSources(const Url& page, const std::optional<Url>& liveKey);

/// The identity of one tile's picture: its page and live key (fragments ignored).
std::string tileImageIdentity(const Url& page, const std::optional<Url>& liveKey);

/// Counts the announced changes of page pictures, per page (fragments ignored), so a
/// tile knows when the picture it drew may be stale. Only the tiles of an announced
/// page or live key see a new revision; every other tile keeps its own.
class TileImageRevisions {
public:
    /// A picture of the address changed.
    void noteUpdated(const Url& url) { ++revisions_[url.normalizedWithoutFragment()]; }
    std::uint64_t revision(const Url& url) const {
        auto it = revisions_.find(url.normalizedWithoutFragment());
        return it == revisions_.end() ? 0 : it->second;
    }
    /// The revision of a tile: changes whenever its page or its live key is announced.
    std::uint64_t tileRevision(const Url& page, const std::optional<Url>& liveKey) const;

private:
    std::unordered_map<std::string, std::uint64_t> revisions_;
};

}  // namespace ombrel
