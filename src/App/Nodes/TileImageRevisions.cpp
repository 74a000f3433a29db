/*
 * Decides where a tile looks for its picture and when that picture counts as changed. The live
 * key, when present, comes first in the lookup and feeds both identity and revision.
 */
#include "App/Nodes/TileImageRevisions.h"

namespace ombrel {

std::vector<TileImageSource> tileImageSources(const Url& page, const std::optional<Url>& liveKey) {
    std::vector<TileImageSource> sources;
    if (liveKey) {
        sources.push_back({*liveKey, TileImageKind::hero});
        sources.push_back({*liveKey, TileImageKind::thumbnail});
    }
    sources.push_back({page, TileImageKind::hero});
    sources.push_back({page, TileImageKind::thumbnail});
    return sources;
}

std::string tileImageIdentity(const Url& page, const std::optional<Url>& liveKey) {
    std::string identity = page.normalizedWithoutFragment();
    // The line break keeps the two addresses apart, so a tile with a live key differs from one
    // without.
    if (liveKey) identity += "\n" + liveKey->normalizedWithoutFragment();
    return identity;
}

std::uint64_t TileImageRevisions::tileRevision(const Url& page, const std::optional<Url>& liveKey) const {
    // Both counts only grow, so their sum changes whenever either does.
    return revision(page) + (liveKey ? revision(*liveKey) : 0);
}

}  // namespace ombrel
