#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::sharing {

/// Hero markers in the HTML an agent writes: "ombrel-hero:" and the id of a page of the
/// map, usually as an image's source, stand for that page's lead image. Pure functions.
namespace PublishHeroSubstitution {

inline constexpr std::string_view kMarkerPrefix = "ombrel-hero:";

struct Substituted {
    std::string html;
    /// Markers replaced by an image address.
    std::int64_t resolved = 0;
    /// Image tags removed because they still held a marker.
    std::int64_t stripped = 0;
};

/// The page ids named by well-formed markers (each once).
std::unordered_set<Uuid> markerIds(std::string_view html);
/// Replaces every marker whose page has an image by that image's address, then removes
/// every image tag that still holds a marker (its prefix in any case). A marker outside
/// an image tag that names no image stays as written.
Substituted substitute(std::string_view html, const std::unordered_map<Uuid, Url>& heroes);

}  // namespace PublishHeroSubstitution

/// The title of an HTML document: the text of its first title element, the five common
/// entities decoded once, trimmed; none when there is no such text.
namespace PublishTitleExtractor {
std::optional<std::string> title(std::string_view html);
}

}  // namespace ombrel::sharing
